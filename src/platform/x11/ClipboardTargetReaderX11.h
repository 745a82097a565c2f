#pragma once

#include "platform/ClipboardTargetReader.h"

#include <memory>

class X11SelectionConnection;

// The CLIPBOARD selection's targets, read on a private X connection of its own so that a
// slow owner holds up neither Qt's connection nor the reads of the selection capture.
class ClipboardTargetReaderX11 final : public ClipboardTargetReader {
public:
    ClipboardTargetReaderX11();
    ~ClipboardTargetReaderX11() override;

    bool hasOwner() override;
    QCoro::Task<Targets> targets(std::chrono::milliseconds timeout) override;
    QCoro::Task<Data> read(QString target, qsizetype maxBytes, std::chrono::milliseconds timeout) override;

private:
    std::unique_ptr<X11SelectionConnection> m_selections;
    unsigned long m_clipboard = 0;
};
