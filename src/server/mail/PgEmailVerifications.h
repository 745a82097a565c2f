#pragma once

#include "server/mail/EmailVerifications.h"
#include "server/store/PgEmailVerificationStore.h"

#include <functional>

namespace server {

class PgDocumentStore;

// Tokens in the verification store, the mail as a "mail" document the outbox sends.
class PgEmailVerifications final : public EmailVerifications {
public:
    // `publicUrl`: where people reach the server, without a trailing "/".
    PgEmailVerifications(
        PgEmailVerificationStore& store, PgDocumentStore& documents, QString publicUrl, VerificationMailLimit limit);

    void sendAfterSignUp(const QString& uid, AppLanguage language) override;
    void resend(const QString& uid) override;
    void consume(const QString& token) override;
    bool isVerified(const QString& uid) override;

    // Asked before a mail is queued, with the account and the address it goes to: false leaves
    // the mail out (the server's hourly mail limits). None: every mail is queued.
    using Charge = std::function<bool(const QString& uid, const QString& email)>;
    void setCharge(Charge charge) { m_charge = std::move(charge); }

    // The page's link: publicUrl + "/verify?token=...&lang=ja|en|zh".
    static QString link(const QString& publicUrl, const QString& token, AppLanguage language);

private:
    void send(const QString& uid, const QString& language);

    PgEmailVerificationStore& m_store;
    PgDocumentStore& m_documents;
    QString m_publicUrl;
    PgEmailVerificationStore::Limit m_limit;
    Charge m_charge;
};

} // namespace server
