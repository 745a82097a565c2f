#pragma once

#include "common/AppLanguage.h"

#include <QByteArray>
#include <QString>

namespace server {

// Password reset by e-mail on a server that sends mail: a one-time token (an hour) and a mail
// with the link to the server's reset page. One per backend lane, over its connection.
class PasswordResets {
public:
    virtual ~PasswordResets() = default;

    // Queues the reset mail when the address belongs to an account; does nothing otherwise, so
    // that the answer never tells whether an address has an account.
    virtual void request(const QString& email, AppLanguage language) = 0;
    // Sets the new password hash and ends the account's sessions, or throws CloudError (auth)
    // for a token that is unknown, used or expired.
    virtual void consume(const QString& token, const QByteArray& passwordHash) = 0;
};

} // namespace server
