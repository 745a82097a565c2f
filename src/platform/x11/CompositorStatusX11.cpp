/*
 * Looks up the compositor's selection atom once at construction, then asks the X server for its
 * owner on each query.
 */
#include "platform/x11/CompositorStatusX11.h"

#include <X11/Xlib.h>

#include <QByteArray>

CompositorStatusX11::CompositorStatusX11()
    : m_display(X11Support::openDisplay())
{
    if (!m_display)
        return;
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(m_display.get()));
    // False creates the atom if it does not exist yet, so a compositor started later is still
    // noticed.
    m_selection = XInternAtom(m_display.get(), name.constData(), False);
}

CompositorStatusX11::~CompositorStatusX11() = default;

bool CompositorStatusX11::isCompositing() const
{
    if (!m_display || m_selection == 0)
        return false;
    return XGetSelectionOwner(m_display.get(), m_selection) != None;
}
