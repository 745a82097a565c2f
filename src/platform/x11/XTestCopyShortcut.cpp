#include "platform/x11/XTestCopyShortcut.h"

#include "platform/PlatformLogging.h"
#include "platform/x11/SyntheticKeystrokes.h"

#include <QStringList>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdio>

namespace {

const QStringList& terminalNames()
{
    static const QStringList names = {
        QStringLiteral("gnome-terminal"),
        QStringLiteral("gnome-terminal-server"),
        QStringLiteral("org.gnome.console"),
        QStringLiteral("kgx"),
        QStringLiteral("konsole"),
        QStringLiteral("xterm"),
        QStringLiteral("uxterm"),
        QStringLiteral("xfce4-terminal"),
        QStringLiteral("alacritty"),
        QStringLiteral("kitty"),
        QStringLiteral("tilix"),
        QStringLiteral("terminator"),
        QStringLiteral("urxvt"),
        QStringLiteral("rxvt"),
        QStringLiteral("st"),
        QStringLiteral("st-256color"),
        QStringLiteral("wezterm"),
        QStringLiteral("org.wezfurlong.wezterm"),
        QStringLiteral("foot"),
        QStringLiteral("footclient"),
        QStringLiteral("lxterminal"),
        QStringLiteral("mate-terminal"),
        QStringLiteral("qterminal"),
        QStringLiteral("sakura"),
        QStringLiteral("guake"),
        QStringLiteral("tilda"),
        QStringLiteral("terminology"),
        QStringLiteral("cool-retro-term"),
        QStringLiteral("ghostty"),
        QStringLiteral("com.mitchellh.ghostty"),
        QStringLiteral("terminal"),
    };
    return names;
}

void sendKey(Display* display, KeyCode code, bool press)
{
    XTestFakeKeyEvent(display, code, press ? True : False, CurrentTime);
}

} // namespace

XTestCopyShortcut::XTestCopyShortcut() = default;
XTestCopyShortcut::~XTestCopyShortcut() = default;

bool XTestCopyShortcut::isTerminal(const QString& instance, const QString& className)
{
    const auto& names = terminalNames();
    return names.contains(instance.toLower()) || names.contains(className.toLower());
}

bool XTestCopyShortcut::ensureDisplay()
{
    if (m_display)
        return true;
    auto display = X11Support::openDisplay();
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    if (!display || !XTestQueryExtension(display.get(), &event, &error, &major, &minor))
        return false;
    m_display = std::move(display);
    return true;
}

void XTestCopyShortcut::simulateCopyShortcut()
{
    if (!ensureDisplay()) {
        std::printf("CGEventSource作成失敗\n");
        std::fflush(stdout);
        return;
    }
    Display* display = m_display.get();
    const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
    const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
    const KeyCode c = XKeysymToKeycode(display, XK_c);
    if (!control || !c || !shift) {
        std::printf("CGEvent作成失敗\n");
        std::fflush(stdout);
        return;
    }
    const auto window = X11Support::activeWindow(display);
    const auto wmClass = X11Support::windowClass(display, window);
    const bool terminal = isTerminal(wmClass.instance, wmClass.className);
    qCDebug(lcX11) << "copy shortcut to" << wmClass.className << (terminal ? "(terminal)" : "");

    SyntheticKeystrokes::announce();
    sendKey(display, control, true);
    if (terminal)
        sendKey(display, shift, true);
    sendKey(display, c, true);
    sendKey(display, c, false);
    if (terminal)
        sendKey(display, shift, false);
    sendKey(display, control, false);
    XFlush(display);
}
