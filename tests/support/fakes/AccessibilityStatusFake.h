/*
 * Stands in for the desktop's accessibility bus in tests, with its answers held in public fields
 * that a test sets beforehand or reads afterwards.
 */
#pragma once

#include "platform/AccessibilityStatus.h"

// Answers from its fields; enableBus() switches busEnabled on unless enableFails is set.
class AccessibilityStatusFake final : public AccessibilityStatus {
public:
    QCoro::Task<bool> isBusEnabled() override { co_return busEnabled; }
    bool isBusEnabledNow(std::chrono::milliseconds) override { return busEnabled; }
    QCoro::Task<bool> enableBus() override
    {
        // Counted before the failure check, so refused attempts show in enableCalls too.
        ++enableCalls;
        if (enableFails)
            co_return false;
        busEnabled = true;
        co_return true;
    }
    bool hasInputExtensions() override { return inputExtensions; }

    bool busEnabled = false;
    bool inputExtensions = true;
    bool enableFails = false;
    int enableCalls = 0;
};
