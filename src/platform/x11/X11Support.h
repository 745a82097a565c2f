#pragma once

#include <QString>

#include <memory>

typedef struct _XDisplay Display;

// Small shared pieces of the X11 code. Each X11 part keeps its own connection, so that a
// slow or broken request of one never stalls Qt's connection or another part.
namespace X11Support {

struct DisplayCloser {
    void operator()(Display* display) const;
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// A private connection to the X server of $DISPLAY; null when there is none (Wayland
// without XWayland, a console). Also makes sure an X protocol error (a window that went
// away between two requests) is logged instead of ending the process, as Xlib's default
// handler would.
DisplayPtr openDisplay();

// The window the user works in: _NET_ACTIVE_WINDOW when a window manager publishes it,
// otherwise the top-level window holding the input focus. 0 when there is none.
unsigned long activeWindow(Display* display);

// WM_CLASS of `window` as (instance, class); empty strings when it has none.
struct WindowClass {
    QString instance;
    QString className;
};
WindowClass windowClass(Display* display, unsigned long window);

// _NET_WM_PID of `window`, 0 when unknown.
long windowPid(Display* display, unsigned long window);

// The title of `window` (_NET_WM_NAME, else WM_NAME); empty when it has none.
QString windowTitle(Display* display, unsigned long window);

} // namespace X11Support
