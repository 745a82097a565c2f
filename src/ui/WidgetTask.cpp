#include "ui/WidgetTask.h"

#include <QLoggingCategory>

namespace {
Q_LOGGING_CATEGORY(lcWidgetTask, "quibly.ui")
} // namespace

QCoro::Task<> WidgetTask::guard(QCoro::Task<> task) const
{
    // Copied into the coroutine's own frame, so the check after the wait does not read this object
    // again.
    const QPointer<QObject> owner = m_owner;
    std::exception_ptr error;
    try {
        co_await std::move(task);
    } catch (...) {
        // Held back until the owner is checked: a missing owner outranks the task's failure.
        error = std::current_exception();
    }
    if (owner.isNull())
        throw OwnerGone {};
    if (error)
        std::rethrow_exception(error);
}

QCoro::Task<bool> WidgetTask::succeeded(QCoro::Task<> task) const
{
    const QPointer<QObject> owner = m_owner;
    bool ok = true;
    try {
        co_await std::move(task);
    } catch (...) {
        ok = false;
    }
    // Even a successful task ends in OwnerGone here, so the caller never gets a result for a
    // deleted owner.
    if (owner.isNull())
        throw OwnerGone {};
    co_return ok;
}

void WidgetTask::logDropped(const std::exception_ptr& error)
{
    // Rethrowing is how the stored exception's type, and with it the message, becomes accessible.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        qCDebug(lcWidgetTask) << "dropped failure of a widget task:" << e.what();
    } catch (...) {
        qCDebug(lcWidgetTask) << "dropped unknown failure of a widget task";
    }
}
