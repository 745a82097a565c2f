#pragma once

#include "cloud/Authentication.h"

#include <QObject>

#include <memory>
#include <vector>

namespace cloud::remote {

class RemoteBackend;

// Accounts on the Quibly server. The signed-in user is known without a request once the kept
// session has been read; state listeners hear their first state only after that read, so a
// user who stayed signed in is never reported signed out at start.
class RemoteAuthentication final : public Authentication {
public:
    explicit RemoteAuthentication(std::shared_ptr<RemoteBackend> backend);
    ~RemoteAuthentication() override;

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
        bool heardFirst = false;
    };

    QCoro::Task<AuthUser> openSession(QString path, QString email, QString password);
    void notify(const std::shared_ptr<Entry>& entry);
    void notifyAll();

    std::shared_ptr<RemoteBackend> m_backend;
    QObject m_context;
    std::vector<std::shared_ptr<Entry>> m_listeners;
};

} // namespace cloud::remote
