/*
 * Builds the document of a mail that carries one link and queues it. document() renders the same
 * lines twice, as plain text and as HTML; withOrigin() adds the keys that kindOf(), uidOf() and
 * languageOf() read back later; queue() stores the finished map. Of these functions only queue()
 * works on the document store, the others just turn values into values.
 */
#include "server/mail/OneLinkMail.h"

#include "cloud/Database.h"
#include "cloud/DocumentFields.h"
#include "common/AppConstants.h"
#include "server/store/PgDocumentStore.h"

#include <QStringList>

namespace OneLinkMail {

QString textBody(const Lines& lines, const QString& link)
{
    // The empty strings become blank lines between the paragraphs. The link gets a line to itself
    // right below the request, and the text ends without a newline.
    return QStringList { lines.greeting, QString(), lines.request, link, QString(), lines.validity, lines.ignore,
        QString(), lines.signature }
        .join(QLatin1Char('\n'));
}

QString htmlBody(const Lines& lines, const QString& link)
{
    // Escaped once for both places, the attribute and the visible text. A link ending in
    // "?token=a&lang=en" is written as "?token=a&amp;lang=en", which the mail reader turns back
    // into the real address.
    const QString escaped = link.toHtmlEscaped();
    return QStringLiteral("<p>") + lines.greeting.toHtmlEscaped() + QStringLiteral("</p><p>")
        + lines.request.toHtmlEscaped() + QStringLiteral("<br><a href=\"") + escaped + QStringLiteral("\">") + escaped
        + QStringLiteral("</a></p><p>") + lines.validity.toHtmlEscaped() + QStringLiteral("<br>")
        + lines.ignore.toHtmlEscaped() + QStringLiteral("</p><p>") + lines.signature.toHtmlEscaped()
        + QStringLiteral("</p>");
}

cloud::ValueMap document(const QString& toEmail, const QString& subject, const Lines& lines, const QString& link)
{
    return {
        { cloud::DocumentFields::Mail::to, cloud::Value(toEmail) },
        // The link proves the address or signs the account in on the reset page: the outbox
        // drops the message once it is sent or has failed for good, so the link is not kept in
        // the database.
        { cloud::DocumentFields::Mail::oneTimeLink, cloud::Value(true) },
        { cloud::DocumentFields::Mail::message,
            cloud::Value(cloud::ValueMap {
                { cloud::DocumentFields::MailMessage::subject, cloud::Value(subject) },
                { cloud::DocumentFields::MailMessage::text, cloud::Value(textBody(lines, link)) },
                { cloud::DocumentFields::MailMessage::html, cloud::Value(htmlBody(lines, link)) },
            }) },
    };
}

namespace {

const QString kindKey = QStringLiteral("link");
const QString uidKey = QStringLiteral("uid");
const QString languageKey = QStringLiteral("language");

QString text(const cloud::ValueMap& mail, const QString& key)
{
    // A value that is not a string reads as empty, so callers cannot tell the two apart.
    const cloud::Value value = mail.value(key);
    return value.string() ? *value.string() : QString();
}

} // namespace

cloud::ValueMap withOrigin(cloud::ValueMap mail, Kind kind, const QString& uid, const QString& language)
{
    // kindOf() compares with these two words: rename one and documents already stored no longer
    // show their kind.
    mail.insert(kindKey,
        cloud::Value(kind == Kind::verification ? QStringLiteral("verification") : QStringLiteral("passwordReset")));
    // An empty uid leaves the key out, and uidOf() then returns an empty string.
    if (!uid.isEmpty())
        mail.insert(uidKey, cloud::Value(uid));
    mail.insert(languageKey, cloud::Value(language));
    return mail;
}

std::optional<Kind> kindOf(const cloud::ValueMap& mail)
{
    const QString kind = text(mail, kindKey);
    if (kind == QLatin1String("verification"))
        return Kind::verification;
    if (kind == QLatin1String("passwordReset"))
        return Kind::passwordReset;
    return std::nullopt;
}

QString uidOf(const cloud::ValueMap& mail)
{
    return text(mail, uidKey);
}

QString languageOf(const cloud::ValueMap& mail)
{
    return text(mail, languageKey);
}

void queue(server::PgDocumentStore& documents, const cloud::ValueMap& mail)
{
    documents.begin();
    try {
        // Each call makes a new id, so queueing the same map twice sends two mails.
        documents.store(AppConstants::FirestoreCollection::mail, cloud::Database::generateId(), mail);
        documents.commit();
    } catch (...) {
        documents.rollback();
        throw;
    }
}

} // namespace OneLinkMail
