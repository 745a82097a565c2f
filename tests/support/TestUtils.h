#pragma once

#include <QCoro/QCoroTask>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <exception>
#include <functional>
#include <optional>

namespace TestUtils {

namespace detail {

// QCoro::waitFor never leaves its loop when the task throws, so the failure is caught
// inside a wrapper coroutine and rethrown once the loop has returned.
template <typename T> QCoro::Task<void> settle(QCoro::Task<T> task, std::optional<T>& value, std::exception_ptr& error)
{
    try {
        value.emplace(co_await std::move(task));
    } catch (...) {
        error = std::current_exception();
    }
}

inline QCoro::Task<void> settle(QCoro::Task<> task, std::exception_ptr& error)
{
    try {
        co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
}

} // namespace detail

// Runs a coroutine to its end inside a test (tests may spin the event loop; the app never
// does). A thrown failure is rethrown here.
template <typename T> T await(QCoro::Task<T>&& task)
{
    std::optional<T> value;
    std::exception_ptr error;
    QCoro::waitFor(detail::settle(std::move(task), value, error));
    if (error)
        std::rethrow_exception(error);
    return std::move(*value);
}

inline void await(QCoro::Task<>&& task)
{
    std::exception_ptr error;
    QCoro::waitFor(detail::settle(std::move(task), error));
    if (error)
        std::rethrow_exception(error);
}

// How long a test waits for something that is to happen: far above what a loaded machine (two
// cores, other builds running) needs, since a wait that succeeds ends at once anyway.
inline constexpr int generousWaitMs = 30000;

// Spins the event loop until `done` is true or `timeoutMs` passes; returns what `done` said
// last. `done` is asked once per turn and never again after it said true, so it may act (make a
// request, take a place that frees up) instead of only looking.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = generousWaitMs)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        if (done())
            return true;
        if (timer.elapsed() >= timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

// Spins the event loop for `ms`: gives another X client or process time to act on what a
// test just sent before the test looks at the outcome.
inline void pause(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace TestUtils
