#include "platform/CompositorStatus.h"

#include "platform/null/NullCompositorStatus.h"
#include "platform/x11/X11CompositorStatus.h"

#include <QGuiApplication>

std::unique_ptr<CompositorStatus> CompositorStatus::createForPlatform()
{
    // Only the xcb platform draws on the X server that $DISPLAY names; offscreen windows are
    // never composited by it.
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        return std::make_unique<X11CompositorStatus>();
    return std::make_unique<NullCompositorStatus>();
}
