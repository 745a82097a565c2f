/*
 * Keeps a manual clock and a time-ordered queue of callbacks, so that timing code runs without
 * real waiting.
 */
#pragma once

#include "app/trigger/DoubleTapService.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <map>

// The double-tap detector's clock for tests: time moves only when the test says so;
// scheduled calls run when their time is reached.
class DoubleTapClockFake final : public DoubleTapService::Clock {
public:
    std::chrono::nanoseconds now() const override { return m_now; }
    void singleShot(std::chrono::milliseconds delay, QObject* context, std::function<void()> fn) override
    {
        m_pending.emplace(m_now + delay, Pending { QPointer<QObject>(context), std::move(fn) });
    }
    void advanceTo(std::chrono::nanoseconds t)
    {
        while (!m_pending.empty() && m_pending.begin()->first <= t) {
            // Taken out of the map before it runs, so a callback may schedule more work; whatever
            // is due by t still runs in this same loop, with now() showing its own due time.
            auto node = m_pending.extract(m_pending.begin());
            m_now = node.key();
            // A call whose context is null or already destroyed is dropped without running.
            if (node.mapped().context)
                node.mapped().fn();
        }
        m_now = t;
    }
    void advanceBy(std::chrono::nanoseconds step) { advanceTo(m_now + step); }
    size_t pendingCount() const { return m_pending.size(); }

private:
    struct Pending {
        QPointer<QObject> context;
        std::function<void()> fn;
    };
    std::chrono::nanoseconds m_now { 1'000'000'000'000 };
    std::multimap<std::chrono::nanoseconds, Pending> m_pending;
};
