#pragma once

#include "cloud/Value.h"
#include "server/mail/PasswordResets.h"

#include <functional>
#include <memory>

namespace server {

class PgAccountStore;
class PgDocumentStore;

// Tokens in the account store, the mail as a "mail" document the outbox sends.
class PgPasswordResets final : public PasswordResets {
public:
    // `publicUrl`: where people reach the server, without a trailing "/". `perHour`: tokens
    // (and mails) one account gets at most in an hour.
    PgPasswordResets(PgAccountStore& accounts, PgDocumentStore& documents, QString publicUrl, int perHour);

    std::function<void()> request(const QString& email, AppLanguage language) override;
    std::optional<QString> addressFor(const QString& token) override;
    void consume(const QString& token, const QByteArray& passwordHash) override;

    // Asked before a mail is queued, with the address it goes to: false leaves the mail out (the
    // server's hourly mail limits). None: every mail is queued.
    using Charge = std::function<bool(const QString& email)>;
    void setCharge(Charge charge) { m_charge = std::move(charge); }

    // The page's link: publicUrl + "/reset?token=...&lang=ja|en|zh".
    static QString link(const QString& publicUrl, const QString& token, AppLanguage language);
    static AppLanguage languageOf(const QString& code);

private:
    PgAccountStore& m_accounts;
    PgDocumentStore& m_documents;
    QString m_publicUrl;
    int m_perHour;
    Charge m_charge;
    // Tells a mail step that runs later whether this object still exists.
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);
};

} // namespace server
