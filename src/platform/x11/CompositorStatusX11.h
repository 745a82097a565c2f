#pragma once

#include "platform/CompositorStatus.h"
#include "platform/x11/X11Support.h"

// A compositing manager of X11 announces itself by owning the selection _NET_WM_CM_S<screen>
// (EWMH, "Compositing Managers"); the owner is asked afresh on every call.
class CompositorStatusX11 final : public CompositorStatus {
public:
    CompositorStatusX11();
    ~CompositorStatusX11() override;

    bool isCompositing() const override;

private:
    X11Support::DisplayPtr m_display;
    unsigned long m_selection = 0; // the Atom of _NET_WM_CM_S<default screen>
};
