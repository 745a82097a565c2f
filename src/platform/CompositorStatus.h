#pragma once

#include <memory>

// Whether a compositing manager draws the desktop right now. Without one, the transparent
// pixels of a translucent window reach the screen as they are (black), so a window with
// rounded corners or a drawn shadow must be opaque and rectangular instead. A compositor can
// start or stop at any time: ask again before each showing.
class CompositorStatus {
public:
    virtual ~CompositorStatus() = default;

    // The status of the running desktop: the X11 one on the xcb platform, otherwise one that
    // always says no (offscreen tests, Wayland without XWayland).
    static std::unique_ptr<CompositorStatus> createForPlatform();

    // False when no compositor runs, and when that cannot be found out (no display).
    virtual bool isCompositing() const = 0;
};
