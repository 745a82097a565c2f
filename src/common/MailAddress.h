#pragma once

#include <QString>

// The one address check of outgoing mail: the app's e-mail pattern (something, "@", something
// with a dot, no white space, one "@"), and none of the characters that would let a text carry
// a second address, a display name or a comment into a header or an SMTP command. The server
// refuses to send to anything else, so the app refuses to invite it in the first place.
namespace MailAddress {

bool isValid(const QString& address);

} // namespace MailAddress
