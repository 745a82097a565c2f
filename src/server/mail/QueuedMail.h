#pragma once

#include "cloud/Value.h"
#include "server/mail/MailMessage.h"

// A document of the "mail" collection as the app and the team functions write it: "to" (one
// address) and "message" with "subject", "text" and "html". The server sends the plain text.
namespace QueuedMail {

// The message to send from `from` at `date`; throws MailMessageError when the document lacks a
// field or holds a value the message refuses (two addresses, a line break in the subject).
MailMessage toMessage(const cloud::ValueMap& document, const QString& from, const QDateTime& date);

} // namespace QueuedMail
