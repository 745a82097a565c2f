#pragma once

#include "server/mail/EmailVerifications.h"
#include "server/mail/PgMailOutbox.h"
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
    std::optional<Pending> pending(const QString& token) override;
    void recordWrongPassword(const QString& token) override;
    void consume(const QString& token) override;
    bool isVerified(const QString& uid) override;

    // Asked before a mail is queued, with what it counts against and what to do beyond a limit:
    // false leaves the mail out (the server's hourly mail limits). None: every mail is queued.
    using Charge = std::function<bool(const MailCharge& mail, PgMailOutbox::Overflow overflow)>;
    void setCharge(Charge charge) { m_charge = std::move(charge); }

    // The page's link: publicUrl + "/verify?token=...&lang=ja|en|zh".
    static QString link(const QString& publicUrl, const QString& token, AppLanguage language);

private:
    void send(const QString& uid, const QString& language, bool afterSignUp);

    PgEmailVerificationStore& m_store;
    PgDocumentStore& m_documents;
    QString m_publicUrl;
    PgEmailVerificationStore::Limit m_limit;
    Charge m_charge;
};

} // namespace server
