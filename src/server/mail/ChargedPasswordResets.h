#pragma once

#include "server/mail/MailRateLimit.h"
#include "server/mail/PasswordResets.h"

namespace server {

class PgMailOutbox;

// Password resets whose mails count against the hourly limit of the address they go to, like
// every other mail of the server. A request beyond the limit queues nothing and answers as any
// other (the answer never tells whether an address has an account, nor how often it was asked
// for). The count is taken before the account is looked up: a flood of requests for an address
// without an account is counted the same.
class ChargedPasswordResets final : public PasswordResets {
public:
    ChargedPasswordResets(PasswordResets& inner, PgMailOutbox& outbox, MailRateLimit limits);

    std::function<void()> request(const QString& email, AppLanguage language) override;
    bool usable(const QString& token) override;
    void consume(const QString& token, const QByteArray& passwordHash) override;

private:
    PasswordResets& m_inner;
    PgMailOutbox& m_outbox;
    MailRateLimit m_limits;
};

} // namespace server
