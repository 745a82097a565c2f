#include "platform/ClipboardTargetReader.h"

#include "platform/null/NullClipboardTargetReader.h"
#include "platform/x11/X11ClipboardTargetReader.h"

#include <QGuiApplication>

std::unique_ptr<ClipboardTargetReader> ClipboardTargetReader::createForPlatform()
{
    // Offscreen tests run beside an Xvfb display: only an xcb application reads $DISPLAY's clipboard.
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        return std::make_unique<X11ClipboardTargetReader>();
    return std::make_unique<NullClipboardTargetReader>();
}
