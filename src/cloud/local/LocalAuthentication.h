/*
 * Declares the sign-in client of the embedded backend, which leaves the session to the shared
 * LocalBackend and keeps the state listeners itself.
 */
#pragma once

#include "cloud/Authentication.h"

#include <QObject>

#include <memory>
#include <vector>

namespace cloud::local {

class LocalBackend;

// Accounts of the embedded backend, in-process.
class LocalAuthentication final : public Authentication {
public:
    explicit LocalAuthentication(std::shared_ptr<LocalBackend> backend);
    ~LocalAuthentication() override;

    std::optional<AuthUser> currentUser() const override;
    ListenerRegistration addStateListener(StateListener listener) override;
    QCoro::Task<AuthUser> createUser(QString email, QString password) override;
    QCoro::Task<AuthUser> signIn(QString email, QString password) override;
    void signOut() override;
    QCoro::Task<> sendPasswordReset(QString email) override;

private:
    struct Entry {
        StateListener callback;
        bool removed = false;
    };

    void becomeSignedIn(const AuthUser& user);
    void notify(const std::shared_ptr<Entry>& entry, const std::optional<AuthUser>& user);
    void notifyAll();

    std::shared_ptr<LocalBackend> m_backend;
    // Receiver of the queued callbacks: Qt drops those still pending when it is destroyed with
    // this object.
    QObject m_context;
    std::vector<std::shared_ptr<Entry>> m_listeners;
    // Carries no data; coroutines hold a weak pointer to it across a wait, and once that has
    // expired they leave the members alone.
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);
};

} // namespace cloud::local
