#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace cloud {

// What the file stores take: a team logo, its type told by its first bytes, never by what a
// client declared (a browser that opens a stored file must not get HTML or a script under an
// image's name). The server and the embedded backend refuse the same files.
namespace ImageType {

// The largest upload: what the server's transport takes by default. The app sends a logo of at
// most 500 KB, so this leaves room and keeps one upload from filling the database.
inline constexpr qsizetype maxUploadBytes = 1024 * 1024;

// "image/jpeg" or "image/png"; absent for anything else.
std::optional<QString> of(const QByteArray& bytes);

// The type of an upload's bytes; throws CloudError (storage, invalidArgument) for anything but
// a JPEG or PNG image.
QString require(const QByteArray& bytes);

} // namespace ImageType

} // namespace cloud
