#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

// Everything the reply pipeline needs from the desktop to get the user's selection.
class SelectionReader {
public:
    virtual ~SelectionReader() = default;

    // The selected text of the focused element of the application in front, present only
    // when non-empty; nothing when it cannot be read that way (the copy fallback then runs).
    virtual QCoro::Task<std::optional<QString>> readSelectedText() = 0;
    // Sends the copy shortcut to the focused window; returns at once.
    virtual void simulateCopyShortcut() = 0;
    // The name of the application in front; empty when unknown.
    virtual QCoro::Task<QString> frontmostApplicationName() = 0;
};
