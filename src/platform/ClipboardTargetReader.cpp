#include "platform/ClipboardTargetReader.h"

#include "platform/null/ClipboardTargetReaderNull.h"
#include "platform/x11/ClipboardTargetReaderX11.h"

#include <QGuiApplication>

std::unique_ptr<ClipboardTargetReader> ClipboardTargetReader::createForPlatform()
{
    // Offscreen tests run beside an Xvfb display: only an xcb application reads $DISPLAY's clipboard.
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        return std::make_unique<ClipboardTargetReaderX11>();
    return std::make_unique<ClipboardTargetReaderNull>();
}
