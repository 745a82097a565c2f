#pragma once

#include "cloud/Value.h"

#include <QString>

#include <optional>

namespace server {
class PgDocumentStore;
}

// The frame of a mail whose point is one link (the address check, the password reset): the
// same paragraphs in the same order, so both read alike in every language.
namespace OneLinkMail {

struct Lines {
    QString greeting;
    QString request; // followed by the link
    QString validity;
    QString ignore;
    QString signature;
};

QString textBody(const Lines& lines, const QString& link);
// Every line and the link are escaped.
QString htmlBody(const Lines& lines, const QString& link);

// The "mail" document: "to" and a "message" map of exactly "subject", "html" and "text".
cloud::ValueMap document(const QString& toEmail, const QString& subject, const Lines& lines, const QString& link);

// What a new link needs when the outbox has dropped the message and an operator queues the mail
// again (--requeue-failed-mail): which link, for which account, in which language. Kept in the
// document beside "to"; the token itself never is.
enum class Kind { verification, passwordReset };
cloud::ValueMap withOrigin(cloud::ValueMap mail, Kind kind, const QString& uid, const QString& language);
// The kind a document says it carries; absent for other mail and for documents of older servers.
std::optional<Kind> kindOf(const cloud::ValueMap& mail);
QString uidOf(const cloud::ValueMap& mail);
QString languageOf(const cloud::ValueMap& mail);

// Queues the document for the outbox in a transaction of its own.
void queue(server::PgDocumentStore& documents, const cloud::ValueMap& mail);

} // namespace OneLinkMail
