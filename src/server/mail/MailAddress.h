#pragma once

#include <QString>

// The one address check of outgoing mail: the app's e-mail pattern (something, "@", something
// with a dot, no white space, one "@"), and none of the characters that would let a text carry
// a second address, a display name or a comment into a header or an SMTP command.
namespace MailAddress {

bool isValid(const QString& address);

} // namespace MailAddress
