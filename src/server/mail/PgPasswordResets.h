#pragma once

#include "server/mail/PasswordResets.h"

namespace server {

class PgAccountStore;
class PgDocumentStore;

// Tokens in the account store, the mail as a "mail" document the outbox sends.
class PgPasswordResets final : public PasswordResets {
public:
    // `publicUrl`: where people reach the server, without a trailing "/".
    PgPasswordResets(PgAccountStore& accounts, PgDocumentStore& documents, QString publicUrl);

    void request(const QString& email, AppLanguage language) override;
    void consume(const QString& token, const QByteArray& passwordHash) override;

    // The page's link: publicUrl + "/reset?token=...&lang=ja|en|zh".
    static QString link(const QString& publicUrl, const QString& token, AppLanguage language);
    static AppLanguage languageOf(const QString& code);

private:
    PgAccountStore& m_accounts;
    PgDocumentStore& m_documents;
    QString m_publicUrl;
};

} // namespace server
