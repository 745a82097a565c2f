#pragma once

#include "common/ReplyTone.h"
#include "ui/tone/ToneSelectionManager.h"

#include <QCoro/QCoroTask>

#include <optional>

// A tone request as the reply pipeline makes it, with how (and how often) it ended: a
// request must resume its caller exactly once, whatever closes the panel.
struct PendingSelection {
    int resumed = 0;
    std::optional<ReplyTone> result;
};

// Starts selectTone and returns at its first suspension (the panel is open then); the
// outcome lands in `into` when the request ends.
inline QCoro::Task<> runSelection(ToneSelectionManager& manager, PendingSelection& into)
{
    into.result = co_await manager.selectTone();
    ++into.resumed;
}
