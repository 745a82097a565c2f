#pragma once

#include "common/AppLanguage.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace server {

// Password reset by e-mail on a server that sends mail: a one-time token (an hour) and a mail
// with the link to the server's reset page. One per backend lane, over its connection.
class PasswordResets {
public:
    virtual ~PasswordResets() = default;

    // Makes the one-time token when the address belongs to an account (within the account's
    // hourly limit) and returns the step that queues its mail; returns an empty step otherwise.
    // The work done before returning is the same either way, and the caller runs the step
    // after the answer has left, so that neither the answer nor its timing tells whether an
    // address has an account. The step reports its own failures (to the log) and may outlive
    // this object (it then does nothing).
    virtual std::function<void()> request(const QString& email, AppLanguage language) = 0;
    // For a token that consume() would take now (known, unused, unexpired), the address stored
    // on its account; absent otherwise. Spends nothing: mail scanners open links too.
    virtual std::optional<QString> addressFor(const QString& token) = 0;
    // Sets the new password hash and ends the account's sessions, or throws CloudError (auth)
    // for a token that is unknown, used or expired.
    virtual void consume(const QString& token, const QByteArray& passwordHash) = 0;
};

} // namespace server
