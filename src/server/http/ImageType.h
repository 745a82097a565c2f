#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace server {

// The type of an image told by its first bytes, never by what a client declared: a browser
// that opens a stored file must not get HTML or a script under an image's name.
namespace ImageType {

// "image/jpeg" or "image/png"; absent for anything else.
std::optional<QString> of(const QByteArray& bytes);

} // namespace ImageType

} // namespace server
