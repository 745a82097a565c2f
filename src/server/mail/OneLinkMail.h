#pragma once

#include "cloud/Value.h"

#include <QString>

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

// Queues the document for the outbox in a transaction of its own.
void queue(server::PgDocumentStore& documents, const cloud::ValueMap& mail);

} // namespace OneLinkMail
