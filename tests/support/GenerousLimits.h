#pragma once

#include "app/reply/ClipboardCopyCapture.h"
#include "platform/desktop/AtspiSelectionReader.h"
#include "platform/desktop/SelectionReaderDesktop.h"
#include "support/TestUtils.h"

#include <chrono>

// Budgets for tests that expect something to be read in time: far above what a loaded
// machine (two cores, other builds running) needs, so that only a fault makes them miss.
// A read that succeeds returns at once, so the generosity costs nothing. Tests that expect
// a budget to run out hand the product a small one of their own instead.
namespace GenerousLimits {

inline constexpr int timeoutMs = TestUtils::generousWaitMs;
inline constexpr std::chrono::milliseconds timeout { timeoutMs };

inline AtspiSelectionReader::Limits atspi()
{
    AtspiSelectionReader::Limits limits;
    limits.callTimeout = timeout;
    limits.totalTimeout = timeout;
    limits.walkTimeout = timeout;
    return limits;
}

inline SelectionReaderDesktop::Limits selection()
{
    SelectionReaderDesktop::Limits limits;
    limits.atspi = atspi();
    limits.primaryTimeout = timeout;
    limits.copyTimeout = timeout;
    return limits;
}

inline ClipboardCopyCapture::Limits clipboard()
{
    ClipboardCopyCapture::Limits limits;
    limits.targetTimeout = timeout;
    limits.snapshotTimeout = 2 * timeout;
    return limits;
}

} // namespace GenerousLimits
