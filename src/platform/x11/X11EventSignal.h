#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <memory>

// What coroutines waiting on an X connection wait for: "events were read, look again".
// Kept apart from the connection, and shared with the waiters, because a queued signal of a
// destroyed object never arrives: the connection pokes it once more as it goes.
class X11EventSignal final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    void poke() { Q_EMIT poked(); }

    // co_await: resumes (from the event loop, never inside poke()) after the next poke or
    // after `timeout`, whichever comes first. Pokes come in bursts; a queued delivery that
    // arrives after the waiter has moved on must not resume it again, so every wait has its
    // own context object and a "done" flag shared by value rather than through the awaiter.
    auto nextPoke(std::chrono::milliseconds timeout)
    {
        struct Awaiter {
            X11EventSignal* signal;
            std::chrono::milliseconds timeout;
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<> waiter)
            {
                auto done = std::make_shared<bool>(false);
                auto* context = new QObject;
                auto finish = [waiter, done, context] {
                    if (*done)
                        return;
                    *done = true;
                    context->deleteLater();
                    waiter.resume();
                };
                connect(signal, &X11EventSignal::poked, context, finish, Qt::QueuedConnection);
                QTimer::singleShot(timeout, context, finish);
            }
            void await_resume() const noexcept { }
        };
        return Awaiter { this, timeout };
    }

Q_SIGNALS:
    void poked();
};
