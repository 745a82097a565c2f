#include "platform/x11/KeyGrabberX11.h"

#include "platform/PlatformLogging.h"

#include <QPointer>
#include <QSocketNotifier>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <array>

namespace {

// A grab is per exact modifier state. Each key is grabbed with every combination of
// Shift, Control, Alt (Mod1) and Super (Mod4), each also with Caps Lock and Num Lock (Mod2):
// while the panel is open, Alt+A or Super+A must not reach the application holding the
// selection either.
constexpr std::array<unsigned int, 64> makeModifierVariants()
{
    constexpr std::array<unsigned int, 4> held { ShiftMask, ControlMask, Mod1Mask, Mod4Mask };
    constexpr std::array<unsigned int, 4> locks { 0u, LockMask, Mod2Mask, LockMask | Mod2Mask };
    std::array<unsigned int, 64> variants {};
    size_t n = 0;
    for (unsigned int subset = 0; subset < 16; ++subset) {
        unsigned int mask = 0;
        for (size_t bit = 0; bit < held.size(); ++bit) {
            if (subset & (1u << bit))
                mask |= held[bit];
        }
        for (unsigned int lock : locks)
            variants[n++] = mask | lock;
    }
    return variants;
}

constexpr auto kModifierVariants = makeModifierVariants();
constexpr unsigned int kHeldModifiers = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

KeySym keySymOf(Qt::Key key)
{
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return static_cast<KeySym>(XK_a + (key - Qt::Key_A));
    if (key == Qt::Key_Escape)
        return XK_Escape;
    return NoSymbol;
}

// Xlib reports a refused grab (BadAccess) through the process-wide error handler, whose
// default ends the process. It is swapped in only around our own synchronous requests.
Display* g_trappedDisplay = nullptr;
int g_trappedErrors = 0;
XErrorHandler g_previousHandler = nullptr;

int trapError(Display* display, XErrorEvent* event)
{
    if (display == g_trappedDisplay) {
        ++g_trappedErrors;
        return 0;
    }
    return g_previousHandler ? g_previousHandler(display, event) : 0;
}

class ErrorTrap final {
public:
    explicit ErrorTrap(Display* display)
        : m_display(display)
    {
        XSync(display, False);
        g_trappedDisplay = display;
        g_trappedErrors = 0;
        g_previousHandler = XSetErrorHandler(trapError);
    }
    ~ErrorTrap()
    {
        XSetErrorHandler(g_previousHandler);
        g_previousHandler = nullptr;
        g_trappedDisplay = nullptr;
    }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    int errorsSoFar()
    {
        XSync(m_display, False);
        return g_trappedErrors;
    }

private:
    Display* m_display;
};

} // namespace

KeyGrabberX11::KeyGrabberX11(QObject* parent)
    : KeyGrabber(parent)
    , m_display(XOpenDisplay(nullptr))
{
    if (!m_display) {
        qCWarning(lcX11) << "no X display: keys cannot be grabbed";
        return;
    }
    m_notifier = new QSocketNotifier(ConnectionNumber(m_display), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &KeyGrabberX11::readEvents);
}

KeyGrabberX11::~KeyGrabberX11()
{
    release();
    if (m_display)
        XCloseDisplay(m_display);
}

bool KeyGrabberX11::grab(const QList<Qt::Key>& keys)
{
    release();
    if (!m_display)
        return false;

    const Window root = DefaultRootWindow(m_display);
    ErrorTrap trap(m_display);
    for (Qt::Key key : keys) {
        const KeySym sym = keySymOf(key);
        const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(m_display, sym);
        if (code == 0) {
            qCWarning(lcX11) << "no keycode for key" << key;
            continue;
        }
        // Window managers bind some combinations (openbox: Alt+Escape, Super+E); those stay
        // theirs. Only when the key itself, without held modifiers, is taken is it given up.
        bool plainRefused = false;
        for (unsigned int modifiers : kModifierVariants) {
            const int errorsBefore = trap.errorsSoFar();
            XGrabKey(m_display, code, modifiers, root, False, GrabModeAsync, GrabModeAsync);
            if (trap.errorsSoFar() != errorsBefore && (modifiers & kHeldModifiers) == 0)
                plainRefused = true;
        }
        if (plainRefused) {
            // WORKAROUND: another client already holds this key; drop ours so that no
            // half-grabbed key stays behind.
            for (unsigned int modifiers : kModifierVariants)
                XUngrabKey(m_display, code, modifiers, root);
            qCWarning(lcX11) << "key" << key << "is grabbed by another client";
            continue;
        }
        m_grabbed.append(code);
    }
    XFlush(m_display);
    // Events read during the syncs sit in Xlib's queue, where the socket notifier cannot see them.
    readEvents();
    return !m_grabbed.isEmpty();
}

void KeyGrabberX11::release()
{
    if (!m_display || m_grabbed.isEmpty())
        return;
    const Window root = DefaultRootWindow(m_display);
    for (unsigned int code : std::as_const(m_grabbed)) {
        for (unsigned int modifiers : kModifierVariants)
            XUngrabKey(m_display, static_cast<int>(code), modifiers, root);
    }
    m_grabbed.clear();
    XFlush(m_display);
}

void KeyGrabberX11::readEvents()
{
    QPointer<KeyGrabberX11> self(this);
    while (self && m_display && XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        if (event.type != KeyPress || !m_grabbed.contains(event.xkey.keycode))
            continue;
        std::array<char, 16> buffer {};
        KeySym sym = NoSymbol;
        const int length = XLookupString(&event.xkey, buffer.data(), static_cast<int>(buffer.size()), &sym, nullptr);
        emit keyPressed(QString::fromLatin1(buffer.data(), length));
    }
}
