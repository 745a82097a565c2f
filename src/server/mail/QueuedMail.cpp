/*
 * Turns a stored mail document into a message ready to send. The texts it cannot do without are
 * read through one helper, so a field that is absent or not a text ends in MailMessageError.
 */
#include "server/mail/QueuedMail.h"

#include "cloud/DocumentFields.h"

namespace {

using MailKey = cloud::DocumentFields::Mail;
using MessageKey = cloud::DocumentFields::MailMessage;

QString requireText(const cloud::ValueMap& map, const QString& key)
{
    // QMap::value returns a copy: keep it alive while its text is read.
    const cloud::Value value = map.value(key);
    const QString* text = value.string();
    if (!text)
        throw MailMessageError("The mail document has no text \"" + key.toStdString() + "\".");
    return *text;
}

} // namespace

namespace QueuedMail {

MailMessage toMessage(const cloud::ValueMap& document, const QString& from, const QDateTime& date)
{
    // The named copy keeps the map that `message` points to alive until the last read below.
    const cloud::Value value = document.value(MailKey::message);
    const cloud::ValueMap* message = value.map();
    if (!message)
        throw MailMessageError("The mail document has no message.");
    const MailMessage mail = MailMessage::create(from, requireText(document, MailKey::to),
        requireText(*message, MessageKey::subject), requireText(*message, MessageKey::text), date);
    // Unlike the other fields, the HTML is optional: without it the mail goes out as text only.
    const cloud::Value html = message->value(MessageKey::html);
    return html.string() ? mail.withHtmlBody(*html.string()) : mail;
}

} // namespace QueuedMail
