#include "platform/KeyGrabber.h"

#include "platform/null/KeyGrabberNull.h"
#include "platform/x11/KeyGrabberX11.h"

#include <QGuiApplication>

std::unique_ptr<KeyGrabber> KeyGrabber::createForPlatform()
{
    // On any other platform a grab on $DISPLAY would take keys from a desktop that is not ours
    // (offscreen tests run beside an Xvfb display).
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        return std::make_unique<KeyGrabberX11>();
    return std::make_unique<KeyGrabberNull>();
}
