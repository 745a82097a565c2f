#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <exception>
#include <optional>
#include <utility>

// Runs a coroutine on behalf of a widget. The widget can be deleted while the coroutine
// waits (a successful sign-in replaces the login screen while signIn is still awaited), so
// every wait goes through guard(): it resumes the body only when the owner still exists and
// otherwise ends the coroutine quietly.
//
//     WidgetTask::start(this, [this](WidgetTask task) -> QCoro::Task<> {
//         const bool ok = co_await task.guard(service.submit());
//         m_label->setText(...); // the owner is alive here
//     });
//
// Take an awaited result into a local before storing it in the owner: with GCC 12,
// `m_field = co_await task.guard(...)` touched the deleted owner when guard() threw
// (seen with AddressSanitizer).
class WidgetTask final {
public:
    // Thrown by guard() when the owner is gone; start() swallows it.
    struct OwnerGone { };

    explicit WidgetTask(QObject* owner)
        : m_owner(owner)
    {
    }

    // Awaits `task`. When the owner was deleted meanwhile, throws OwnerGone instead of
    // returning (or rethrowing the task's failure), so nothing after the co_await runs.
    template <typename T> QCoro::Task<T> guard(QCoro::Task<T> task) const
    {
        const QPointer<QObject> owner = m_owner;
        std::optional<T> value;
        std::exception_ptr error;
        try {
            value.emplace(co_await std::move(task));
        } catch (...) {
            error = std::current_exception();
        }
        if (owner.isNull())
            throw OwnerGone {};
        if (error)
            std::rethrow_exception(error);
        co_return std::move(*value);
    }

    QCoro::Task<> guard(QCoro::Task<> task) const;

    // Awaits `task` like guard() and tells whether it succeeded; its failure is dropped
    // (for screens that show a service's published error text instead of the thrown one).
    QCoro::Task<bool> succeeded(QCoro::Task<> task) const;

    // Starts `body(WidgetTask)` at once. The body (a lambda, with its captures) is kept alive
    // until the coroutine ends. Failures the body does not catch are logged and dropped.
    template <typename Body> static void start(QObject* owner, Body body) { run(WidgetTask(owner), std::move(body)); }

private:
    template <typename Body> static QCoro::Task<> run(WidgetTask task, Body body)
    {
        std::exception_ptr error;
        try {
            co_await body(task);
        } catch (const OwnerGone&) {
        } catch (...) {
            error = std::current_exception();
        }
        if (error)
            logDropped(error);
    }

    static void logDropped(const std::exception_ptr& error);

    QPointer<QObject> m_owner;
};
