#pragma once

#include <QString>

// The one address check of outgoing mail: the app's e-mail pattern (something, "@", something
// with a dot, no white space, one "@"), and none of the characters that would let a text carry
// a second address, a display name or a comment into a header or an SMTP command. The server
// refuses to send to anything else, so the app refuses to invite it in the first place.
namespace MailAddress {

bool isValid(const QString& address);

// The text an address is known by, whatever its spelling: compatibility-normalised (NFKC, so
// the Kelvin sign is the letter K and full-width letters are plain ones), case-folded, and
// without the dots that may end a domain name ("example.org." is "example.org"). Two spellings
// with one key are one account, one invitee, one recipient.
QString key(const QString& address);

// Whether the address is written as its own normalised form (NFKC): a spelling that only looks
// like another address (the Kelvin sign for a K) is refused where an account is made, so the
// address an account shows is the one its mail goes to.
bool isNormalized(const QString& address);

// The mailbox the key's mail ends up in, for the limits per recipient: the key without a
// "+tag" in its local part ("ann+1@example.org" is delivered to "ann@example.org" by most
// providers), so tags cannot multiply what one mailbox may be sent. Never an account's identity:
// only a count.
QString mailbox(const QString& address);

} // namespace MailAddress
