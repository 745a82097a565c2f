#pragma once

#include "cloud/Value.h"
#include "server/mail/MailMessage.h"

// A document of the "mail" collection as the server keeps it: "to" (one address) and "message"
// with "subject", "text" and "html", composed by the server itself (a client's invitation mail is
// composed again from its invitation before it is stored). Sent as text with its HTML alternative.
namespace QueuedMail {

// The message to send from `from` at `date`; throws MailMessageError when the document lacks a
// field or holds a value the message refuses (two addresses, a line break in the subject).
MailMessage toMessage(const cloud::ValueMap& document, const QString& from, const QDateTime& date);

} // namespace QueuedMail
