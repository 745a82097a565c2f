#pragma once

#include "platform/x11/X11Support.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <optional>

class X11SelectionConnection;

// The copy shortcut as the last way to the user's selection: Ctrl+C to the focused window
// through XTest, then the text of the CLIPBOARD once its owner changes. Terminal emulators
// get no keystroke at all (Ctrl+C would interrupt the program running in them).
class XTestCopyShortcut final {
public:
    // `selections` must outlive this object.
    explicit XTestCopyShortcut(X11SelectionConnection* selections);
    ~XTestCopyShortcut();

    // The text the application copied, or nothing when the window in front is a terminal,
    // no new CLIPBOARD owner appears within `timeout`, or the copy holds no text.
    // Without an X display or XTest it prints "CGEventSource作成失敗", and when the
    // keyboard has no C key "CGEvent作成失敗"; no key is sent then.
    QCoro::Task<std::optional<QString>> copySelectedText(std::chrono::milliseconds timeout = std::chrono::seconds(1));

    // True for the WM_CLASS of a known terminal emulator (instance or class name).
    static bool isTerminal(const QString& instance, const QString& className);

private:
    bool ensureDisplay();

    X11SelectionConnection* m_selections;
    X11Support::DisplayPtr m_display;
};
