#pragma once

#include "support/TestUtils.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <functional>

namespace UiStall {

// The longest time the event loop went without serving a 10 ms timer while the coroutine
// `start` returns ran to its end, in milliseconds: how long a window would have been frozen.
// The coroutine is started inside the measurement, so its synchronous first part counts too.
inline qint64 longestWhile(const std::function<QCoro::Task<>()>& start)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    ticker.start();
    TestUtils::await(start());
    return std::max(longest, clock.elapsed() - last);
}

} // namespace UiStall
