#include "platform/AccessibilityStatus.h"

QCoro::Task<bool> AccessibilityStatus::isTrusted()
{
    // The display check is local and cheap; the bus may take a D-Bus round trip.
    if (!hasInputExtensions())
        co_return false;
    co_return co_await isBusEnabled();
}

bool AccessibilityStatus::isTrustedNow(std::chrono::milliseconds timeout)
{
    return hasInputExtensions() && isBusEnabledNow(timeout);
}
