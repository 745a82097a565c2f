/*
 * Implements the clipboard reader interface with fixed answers, for use where no clipboard can be
 * reached.
 */
#pragma once

#include "platform/ClipboardTargetReader.h"

// No clipboard to read: every answer is "unavailable".
class ClipboardTargetReaderNull final : public ClipboardTargetReader {
public:
    bool hasOwner() override { return false; }
    // A coroutine only to fit the interface: it awaits nothing, so the timeout does not matter.
    QCoro::Task<Targets> targets(std::chrono::milliseconds) override
    {
        co_return Targets { std::nullopt, Failure::unavailable };
    }
    QCoro::Task<Data> read(QString, qsizetype, std::chrono::milliseconds) override
    {
        co_return Data { std::nullopt, Failure::unavailable };
    }
};
