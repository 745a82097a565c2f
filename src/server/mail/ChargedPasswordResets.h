#pragma once

#include "server/mail/MailRateLimit.h"
#include "server/mail/PasswordResets.h"

namespace server {

class PgMailOutbox;
class PgPasswordResets;

// Password resets whose mails count against the hourly limits like every other mail of the
// server, in a budget of their own at the mailbox (MailPurpose::reset): anyone may ask for a
// reset of any address, so these must never use up what invitations, confirmations or notices
// to it may send. Only a mail that is sent counts (a request for an address without an account
// counts nothing), and it is counted after the answer has left: the answer never tells whether
// an address has an account, nor how often it was asked for. A mail beyond the limit is left out.
class ChargedPasswordResets final : public PasswordResets {
public:
    ChargedPasswordResets(PgPasswordResets& inner, PgMailOutbox& outbox, MailRateLimit limits);

    std::function<void()> request(const QString& email, AppLanguage language) override;
    std::optional<QString> addressFor(const QString& token) override;
    void consume(const QString& token, const QByteArray& passwordHash) override;

private:
    PgPasswordResets& m_inner;
};

} // namespace server
