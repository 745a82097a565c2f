#pragma once

#include "platform/x11/X11Support.h"

#include <QString>

// Sends the copy shortcut to the window that has the keyboard focus, through XTest:
// Ctrl+C, or Ctrl+Shift+C when the active window belongs to a terminal emulator (where
// Ctrl+C would interrupt the running program).
class XTestCopyShortcut final {
public:
    XTestCopyShortcut();
    ~XTestCopyShortcut();

    // Returns at once; the keystroke is on its way, no wait for the application.
    // Without an X display or XTest it prints "CGEventSource作成失敗", and when the
    // keyboard has no C key "CGEvent作成失敗"; no key is sent then.
    void simulateCopyShortcut();

    // True for the WM_CLASS of a known terminal emulator (instance or class name).
    static bool isTerminal(const QString& instance, const QString& className);

private:
    bool ensureDisplay();

    X11Support::DisplayPtr m_display;
};
