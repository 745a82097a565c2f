#include "platform/x11/ModifierMonitorX11.h"

#include "platform/PlatformLogging.h"
#include "platform/x11/SyntheticKeystrokes.h"

#include <QSocketNotifier>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstring>

namespace {

// XF86XK_Fn: the header spells it through a macro it undefines again at its end.
constexpr KeySym fnKeysym = 0x10081000 + 0x1D0;

std::uint32_t flagForKeysym(KeySym sym)
{
    switch (sym) {
    case XK_Control_L:
    case XK_Control_R:
        return ModifierFlag::control;
    case XK_Alt_L:
    case XK_Alt_R:
    case XK_Meta_L:
    case XK_Meta_R:
        return ModifierFlag::option;
    case XK_Super_L:
    case XK_Super_R:
    case XK_Hyper_L:
    case XK_Hyper_R:
        return ModifierFlag::command;
    case XK_Shift_L:
    case XK_Shift_R:
        return ModifierFlag::shift;
    case fnKeysym:
        return ModifierFlag::function;
    case XK_Caps_Lock:
        return ModifierFlag::capsLock;
    default:
        return 0;
    }
}

bool selectRawInput(Display* display)
{
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XISetMask(bits, XI_RawButtonPress);
    XIEventMask mask {};
    mask.deviceid = XIAllMasterDevices;
    mask.mask_len = sizeof bits;
    mask.mask = bits;
    return XISelectEvents(display, DefaultRootWindow(display), &mask, 1) == Success;
}

} // namespace

ModifierMonitorX11::ModifierMonitorX11(QObject* parent)
    : ModifierMonitor(parent)
{
}

ModifierMonitorX11::~ModifierMonitorX11()
{
    stop();
}

bool ModifierMonitorX11::start()
{
    stop();
    auto display = X11Support::openDisplay();
    if (!display) {
        qCDebug(lcX11) << "no X display: global keys cannot be watched";
        return false;
    }
    int event = 0;
    int error = 0;
    int major = 2;
    int minor = 2;
    if (!XQueryExtension(display.get(), "XInputExtension", &m_xiOpcode, &event, &error)
        || XIQueryVersion(display.get(), &major, &minor) != Success || major < 2 || (major == 2 && minor < 2)) {
        qCDebug(lcX11) << "XInput 2.2 missing: global keys cannot be watched";
        return false;
    }
    if (!selectRawInput(display.get()))
        return false;
    m_display = std::move(display);
    loadKeymap();
    findSyntheticDevices();
    XFlush(m_display.get());

    m_notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(m_display.get()), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &ModifierMonitorX11::readEvents);
    // Replies read above may have queued events that the socket will not announce again.
    readEvents();
    return true;
}

void ModifierMonitorX11::stop()
{
    m_notifier.reset();
    m_display.reset();
    m_syntheticDevices.clear();
    m_decoder.releaseAll();
}

bool ModifierMonitorX11::isRunning() const
{
    return m_display != nullptr;
}

void ModifierMonitorX11::loadKeymap()
{
    Display* display = m_display.get();
    int minKeycode = 0;
    int maxKeycode = 0;
    XDisplayKeycodes(display, &minKeycode, &maxKeycode);
    const int count = maxKeycode - minKeycode + 1;
    int symsPerCode = 0;
    KeySym* syms = XGetKeyboardMapping(display, static_cast<KeyCode>(minKeycode), count, &symsPerCode);
    m_decoder.clearKeymap();
    if (!syms)
        return;
    for (int i = 0; i < count; ++i)
        m_decoder.setKeyFlag(minKeycode + i, flagForKeysym(syms[i * symsPerCode]));
    XFree(syms);
}

void ModifierMonitorX11::findSyntheticDevices()
{
    m_syntheticDevices.clear();
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(m_display.get(), XIAllDevices, &count);
    for (int i = 0; i < count; ++i) {
        if (devices[i].name && std::strstr(devices[i].name, "XTEST"))
            m_syntheticDevices.push_back(devices[i].deviceid);
    }
    if (devices)
        XIFreeDeviceInfo(devices);
}

void ModifierMonitorX11::readEvents()
{
    // A slot may stop (or restart) the monitor, which closes this connection: each event is
    // copied out and freed before anything hears of it, and the connection is looked up again
    // for the next one.
    while (m_display && XPending(m_display.get()) > 0) {
        Display* display = m_display.get();
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MappingNotify) {
            XRefreshKeyboardMapping(&event.xmapping);
            loadKeymap();
            continue;
        }
        XGenericEventCookie* cookie = &event.xcookie;
        if (cookie->type != GenericEvent || cookie->extension != m_xiOpcode || !XGetEventData(display, cookie))
            continue;
        const int type = cookie->evtype;
        const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
        const int detail = raw->detail;
        const int source = raw->sourceid;
        const bool repeat = (raw->flags & XIKeyRepeat) != 0;
        XFreeEventData(display, cookie);
        if (type == XI_RawKeyPress || type == XI_RawKeyRelease) {
            // Some servers send a held key's repeats as raw events too, marked as such;
            // they change nothing.
            if (!repeat)
                handleRawKey(detail, source, type == XI_RawKeyPress);
        } else if (type == XI_RawButtonPress && !isOwnSyntheticInput(source)) {
            // Any button, the wheel included: Control+click and Control+wheel are shortcuts too.
            emit otherKeyPressed();
        }
    }
}

void ModifierMonitorX11::handleRawKey(int keycode, int sourceDevice, bool pressed)
{
    // WORKAROUND: our own XTest copy shortcut shows up here as well; skip it so it can
    // neither arm nor void a double tap.
    if (isOwnSyntheticInput(sourceDevice))
        return;
    if (const auto flags = m_decoder.handleKey(keycode, pressed))
        emit flagsChanged(*flags);
    else if (m_decoder.handleOtherKey(keycode, pressed))
        emit otherKeyPressed();
}

bool ModifierMonitorX11::isOwnSyntheticInput(int sourceDevice) const
{
    return SyntheticKeystrokes::expected()
        && std::find(m_syntheticDevices.begin(), m_syntheticDevices.end(), sourceDevice) != m_syntheticDevices.end();
}
