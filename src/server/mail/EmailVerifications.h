#pragma once

#include "common/AppLanguage.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <optional>

namespace server {

// How often one account may be mailed a verification link.
struct VerificationMailLimit {
    std::chrono::seconds minInterval { 5 * 60 };
    int perHour = 4;
};

// E-mail address verification on a server that sends mail: a one-time link (an hour) mailed to
// the account's address, whose page marks the address verified. One per backend lane, over its
// connection.
class EmailVerifications {
public:
    virtual ~EmailVerifications() = default;

    // The account a usable link would confirm: the page names its address and asks for its
    // password, so that pressing a link in one's mailbox never confirms a stranger's sign-up.
    struct Pending {
        QString uid;
        QString email;
        QByteArray passwordHash;
    };

    // Right after sign-up: keeps the language for the account's verification mails and queues the
    // first one (counted, never held back by the hourly limits; bounded by sign-ups per client).
    virtual void sendAfterSignUp(const QString& uid, AppLanguage language) = 0;
    // Queues another mail in the account's language, unless the address is verified already or
    // the limit holds it back (then nothing happens: a mail went out a short while ago).
    virtual void resend(const QString& uid) = 0;
    // Absent for a link that is unknown, used or expired.
    virtual std::optional<Pending> pending(const QString& token) = 0;
    // A wrong password was given with the link; after a few the link is spent.
    virtual void recordWrongPassword(const QString& token) = 0;
    // Marks the address of the token's account verified, or throws CloudError (auth) for a token
    // that is unknown, used or expired.
    virtual void consume(const QString& token) = 0;
    virtual bool isVerified(const QString& uid) = 0;
};

} // namespace server
