#include "platform/CompositorStatus.h"

#include "platform/null/CompositorStatusNull.h"
#include "platform/x11/CompositorStatusX11.h"

#include <QGuiApplication>

std::unique_ptr<CompositorStatus> CompositorStatus::createForPlatform()
{
    // Only the xcb platform draws on the X server that $DISPLAY names; offscreen windows are
    // never composited by it.
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        return std::make_unique<CompositorStatusX11>();
    return std::make_unique<CompositorStatusNull>();
}
