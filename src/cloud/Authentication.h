#pragma once

#include "cloud/ListenerRegistration.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace cloud {

struct AuthUser {
    QString uid;
    std::optional<QString> email;
    bool operator==(const AuthUser& other) const = default;
};

// The e-mail/password authentication service. Failures are CloudError in the auth domain with
// the 17xxx codes (17005 disabled, 17007 in use, 17008 malformed, 17009 wrong password,
// 17010 too many requests, 17011 no account, 17020 network, 17026 weak password).
class Authentication {
public:
    using StateListener = std::function<void(const std::optional<AuthUser>& user)>;

    virtual ~Authentication() = default;

    // The signed-in user; already valid at start-up for a user who stayed signed in.
    virtual std::optional<AuthUser> currentUser() const = 0;

    // Called on the main thread soon after registration with the current state (never inside
    // this call), then after every sign-up, sign-in and sign-out.
    virtual ListenerRegistration addStateListener(StateListener listener) = 0;
    void removeStateListener(ListenerRegistration& registration) { registration.remove(); }

    // Creates the account and signs it in.
    virtual QCoro::Task<AuthUser> createUser(QString email, QString password) = 0;
    virtual QCoro::Task<AuthUser> signIn(QString email, QString password) = 0;
    // Synchronous; throws CloudError on failure.
    virtual void signOut() = 0;
    virtual QCoro::Task<> sendPasswordReset(QString email) = 0;
};

} // namespace cloud
