/*
 * Gets the user's selection by sending Ctrl+C to the focused window and reading what then lands on
 * the clipboard. Two X connections share the work: a private one, opened on first use and kept,
 * finds the window and sends the keys, while X11SelectionConnection watches the CLIPBOARD owner
 * and reads its text. The count of owner changes has to be read before the keys go out, because
 * the wait is measured against it. A step that fails ends the call with an empty result.
 */
#include "platform/x11/XTestCopyShortcut.h"

#include "platform/PlatformLogging.h"
#include "platform/x11/SyntheticKeystrokes.h"
#include "platform/x11/X11SelectionConnection.h"

#include <QPointer>
#include <QStringList>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>

namespace {

// Entries must be whole names in lower case, because isTerminal() lower-cases both WM_CLASS parts
// and compares complete strings: "Gnome-terminal" matches, "my-xterm" does not.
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

XTestCopyShortcut::XTestCopyShortcut(X11SelectionConnection* selections)
    : m_selections(selections)
{
}

XTestCopyShortcut::~XTestCopyShortcut() = default;

bool XTestCopyShortcut::isTerminal(const QString& instance, const QString& className)
{
    const auto& names = terminalNames();
    return names.contains(instance.toLower()) || names.contains(className.toLower());
}

// m_display is set only after XTest has answered, so a non-null pointer vouches for both. After a
// failure it stays null and the next call tries again.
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

QCoro::Task<std::optional<QString>> XTestCopyShortcut::copySelectedText(std::chrono::milliseconds timeout)
{
    if (!ensureDisplay() || !m_selections || !m_selections->isOpen()) {
        std::printf("CGEventSource作成失敗\n");
        std::fflush(stdout);
        co_return std::nullopt;
    }
    Display* display = m_display.get();
    const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
    const KeyCode c = XKeysymToKeycode(display, XK_c);
    // XKeysymToKeycode() returns 0 for a keysym that no key produces.
    if (!control || !c) {
        std::printf("CGEvent作成失敗\n");
        std::fflush(stdout);
        co_return std::nullopt;
    }
    const auto window = X11Support::activeWindow(display);
    const auto wmClass = X11Support::windowClass(display, window);
    if (isTerminal(wmClass.instance, wmClass.className)) {
        // Ctrl+C interrupts the program running in a terminal, and the copy shortcuts of
        // terminals differ; their selection is read through PRIMARY instead.
        qCDebug(lcX11) << "no copy shortcut for the terminal" << wmClass.className;
        co_return std::nullopt;
    }
    qCDebug(lcX11) << "copy shortcut to" << wmClass.className;

    // Nothing is put on the clipboard first: an application that stamps its selections
    // (xterm) refuses to copy over an ownership newer than the keystroke. The copy shows
    // as a new CLIPBOARD owner instead.
    QPointer<X11SelectionConnection> selections(m_selections);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Read before the keystroke: a quick application could otherwise change the owner before the
    // count is taken, and the wait would miss it.
    const quint64 since = m_selections->clipboardOwnerChanges();
    SyntheticKeystrokes::announce();
    // Control goes down before C and comes up after it, so the C arrives as Ctrl+C and no modifier
    // stays held.
    sendKey(display, control, true);
    sendKey(display, c, true);
    sendKey(display, c, false);
    sendKey(display, control, false);
    // Xlib buffers requests; without the flush the keys could sit in this process while the wait
    // below runs out.
    XFlush(display);

    const bool copied = co_await m_selections->waitForClipboardOwnerChange(since, timeout);
    // The connection may have gone away during the wait, so the QPointer is tested first and used
    // from here on instead of m_selections.
    if (!selections || !copied)
        co_return std::nullopt;
    const auto left
        = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The read gets the rest of the timeout but at least 200 ms. With 1000 ms, a change after 300
    // ms leaves 700; one after 950 ms leaves 50, which is raised to 200, so the call can run past
    // `timeout`.
    auto text
        = co_await selections->readText(selections->atom("CLIPBOARD"), std::max(left, std::chrono::milliseconds(200)));
    if (!text || text->isEmpty())
        co_return std::nullopt;
    co_return text;
}
