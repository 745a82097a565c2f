#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

// HEIC/HEIF images through libheif (Qt's own plugins do not read them). Safe to call from a
// worker thread: every call works on its own libheif context.
namespace HeicDecoder {

// True when the bytes start like a HEIF file libheif can read.
bool isHeif(const QByteArray& bytes);

// The primary image's size from the file's boxes, without decoding any pixels; invalid when
// the bytes cannot be parsed.
QSize imageSize(const QByteArray& bytes);

// The primary image as 8-bit RGBA, or a null image.
QImage decode(const QByteArray& bytes);

} // namespace HeicDecoder
