#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QSize>
#include <QString>

// Reading image files for team logos, with the limits that keep a hostile or huge file from
// taking the app's memory: the size on disk and the pixel size in the file's header are
// checked before anything is decoded. The functions are plain and thread-safe; the *Async
// ones run them on Qt's thread pool so the window never waits on a decoder.
namespace TeamLogoFile {

constexpr qint64 maxFileBytes = 20 * 1024 * 1024;
constexpr int maxPixelSide = 8000;
// Qt's own cap on one decoded image, enough for 8000 x 8000 RGBA.
constexpr int allocationLimitMegabytes = 256;

enum class Failure { none, unreadable, fileTooLarge, imageTooLarge, notAnImage, conversionFailed };

struct Decoded {
    QImage image;
    Failure failure = Failure::none;
};

struct Prepared {
    QByteArray jpeg;
    QSize size; // the encoded image's size
    Failure failure = Failure::none;
};

// The pixel size the file's header announces (JPEG, PNG, any Qt format, HEIC), or invalid.
QSize headerSize(const QByteArray& bytes);

// Checks the header size, then decodes (orientation applied).
Decoded decode(const QByteArray& bytes);
// Checks the size on disk, reads the file, then decode().
Decoded read(const QString& path);
// read(), then the logo JPEG: at most 512 x 512, within the 500 KB budget where the quality
// steps allow.
Prepared prepare(const QString& path);

// decode() of bytes already in memory (a logo downloaded from the file store).
QCoro::Task<Decoded> decodeAsync(QByteArray bytes);
QCoro::Task<Prepared> prepareAsync(QString path);

// The text the logo box shows for a failure (Japanese in every language). Empty for
// Failure::none.
QString failureText(Failure failure);

} // namespace TeamLogoFile
