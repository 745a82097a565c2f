#pragma once

#include "common/AppLanguage.h"

#include <QDir>
#include <QImage>
#include <QString>

// Pictures of screens for a person to look at, all in one folder of the build.
namespace Screenshots {

inline QString folder()
{
    const QString base = qEnvironmentVariable("QUIBLY_TEST_BINARY_DIR", QDir::tempPath());
    const QString path = base + QStringLiteral("/screenshots");
    QDir().mkpath(path);
    return path;
}

// The file-name tag of a language.
inline const char* languageTag(AppLanguage language)
{
    switch (language) {
    case AppLanguage::japanese:
        return "ja";
    case AppLanguage::english:
        return "en";
    default:
        return "zh";
    }
}

// False for a picture of one colour only (nothing was drawn), sampled every 7 pixels.
inline bool hasInk(const QImage& image)
{
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 7) {
        for (int x = 0; x < image.width(); x += 7) {
            if (image.pixel(x, y) != first)
                return true;
        }
    }
    return false;
}

} // namespace Screenshots
