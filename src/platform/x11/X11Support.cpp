#include "platform/x11/X11Support.h"

#include "platform/PlatformLogging.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <mutex>

namespace X11Support {

namespace {

int logXError(Display* display, XErrorEvent* error)
{
    char text[256] = {};
    XGetErrorText(display, error->error_code, text, sizeof text);
    qCDebug(lcX11) << "X error" << text << "request" << error->request_code;
    return 0;
}

void installErrorHandler()
{
    static std::once_flag once;
    std::call_once(once, [] { XSetErrorHandler(logXError); });
}

unsigned long windowProperty(Display* display, unsigned long window, const char* name, Atom type)
{
    const Atom atom = XInternAtom(display, name, False);
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    unsigned long value = 0;
    if (XGetWindowProperty(display, window, atom, 0, 1, False, type, &actualType, &format, &count, &remaining, &data)
            == Success
        && data && count == 1 && format == 32) {
        value = *reinterpret_cast<unsigned long*>(data);
    }
    if (data)
        XFree(data);
    return value;
}

bool hasWmClass(Display* display, Window window)
{
    XClassHint hint {};
    if (!XGetClassHint(display, window, &hint))
        return false;
    XFree(hint.res_name);
    XFree(hint.res_class);
    return true;
}

// The focus window is often a child of the client's top-level; climb to the one that
// carries WM_CLASS.
Window clientWindowOf(Display* display, Window window)
{
    const Window root = DefaultRootWindow(display);
    for (int depth = 0; window && window != root && depth < 32; ++depth) {
        if (hasWmClass(display, window))
            return window;
        Window rootReturn = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, window, &rootReturn, &parent, &children, &count))
            return 0;
        if (children)
            XFree(children);
        window = parent;
    }
    return 0;
}

} // namespace

void DisplayCloser::operator()(Display* display) const
{
    if (display)
        XCloseDisplay(display);
}

DisplayPtr openDisplay()
{
    installErrorHandler();
    return DisplayPtr(XOpenDisplay(nullptr));
}

unsigned long activeWindow(Display* display)
{
    if (!display)
        return 0;
    const Window root = DefaultRootWindow(display);
    if (const unsigned long active = windowProperty(display, root, "_NET_ACTIVE_WINDOW", XA_WINDOW))
        return active;
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    if (focus == None || focus == PointerRoot)
        return 0;
    return clientWindowOf(display, focus);
}

WindowClass windowClass(Display* display, unsigned long window)
{
    WindowClass result;
    XClassHint hint {};
    if (!display || !window || !XGetClassHint(display, window, &hint))
        return result;
    result.instance = QString::fromLocal8Bit(hint.res_name);
    result.className = QString::fromLocal8Bit(hint.res_class);
    XFree(hint.res_name);
    XFree(hint.res_class);
    return result;
}

long windowPid(Display* display, unsigned long window)
{
    if (!display || !window)
        return 0;
    return static_cast<long>(windowProperty(display, window, "_NET_WM_PID", XA_CARDINAL));
}

QString windowTitle(Display* display, unsigned long window)
{
    if (!display || !window)
        return {};
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    QString title;
    // A title is short; 1 KiB of it is enough to tell windows apart.
    if (XGetWindowProperty(
            display, window, netName, 0, 256, False, utf8, &actualType, &format, &count, &remaining, &data)
            == Success
        && data && format == 8 && actualType == utf8) {
        title = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(count));
    }
    if (data)
        XFree(data);
    if (!title.isEmpty())
        return title;
    char* name = nullptr;
    if (XFetchName(display, window, &name) && name) {
        title = QString::fromLocal8Bit(name);
        XFree(name);
    }
    return title;
}

} // namespace X11Support
