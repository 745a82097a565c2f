#include "server/mail/QueuedMail.h"

namespace {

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
    const cloud::Value value = document.value(QStringLiteral("message"));
    const cloud::ValueMap* message = value.map();
    if (!message)
        throw MailMessageError("The mail document has no message.");
    const MailMessage mail = MailMessage::create(from, requireText(document, QStringLiteral("to")),
        requireText(*message, QStringLiteral("subject")), requireText(*message, QStringLiteral("text")), date);
    const cloud::Value html = message->value(QStringLiteral("html"));
    return html.string() ? mail.withHtmlBody(*html.string()) : mail;
}

} // namespace QueuedMail
