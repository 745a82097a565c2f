#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

// Everything the reply pipeline needs from the desktop to get the user's selection.
class SelectionReader {
public:
    virtual ~SelectionReader() = default;

    // The user's selection as far as it can be read without touching the clipboard or
    // sending keys: the focused text of the application in front through accessibility,
    // else that application's own PRIMARY selection. Present only when it holds more than
    // white space; nothing otherwise (the copy fallback then runs).
    virtual QCoro::Task<std::optional<QString>> readSelectedText() = 0;
    // The copy fallback: the copy shortcut to the focused window (none to terminals), then
    // the text the application put on the clipboard, or nothing when it copied nothing in
    // time. Leaves the copied text on the clipboard.
    virtual QCoro::Task<std::optional<QString>> copySelectedText() = 0;
    // The name of the application in front; empty when unknown.
    virtual QCoro::Task<QString> frontmostApplicationName() = 0;
};
