#pragma once

#include "cloud/Authentication.h"
#include "cloud/remote/RemoteHttpClient.h"
#include "cloud/remote/RemoteListenerChannel.h"
#include "cloud/remote/RemoteOptions.h"

#include <QObject>

#include <memory>
#include <optional>

namespace cloud::remote {

class SequenceGate;

// The client side of one Quibly server for the four remote services: the signed-in session
// (kept in the session store between runs), the HTTP client, the order of requests and the
// listener connection.
class RemoteBackend final : public QObject {
    Q_OBJECT

public:
    // Starts reading the kept session at once; see waitUntilRestored().
    explicit RemoteBackend(RemoteOptions options);
    ~RemoteBackend() override;

    const QUrl& serverUrl() const { return m_options.serverUrl; }
    const std::optional<AuthUser>& currentUser() const { return m_user; }
    const std::optional<QString>& token() const { return m_token; }

    // True until the kept session has been read (or found missing or unreadable).
    bool isRestoring() const { return m_restoring; }
    // Ends once isRestoring() is false. Never throws.
    QCoro::Task<> waitUntilRestored();

    // A sign-up or sign-in succeeded: this is the session now, kept for the next run.
    void beginSession(const AuthUser& user, const QString& token);
    // Signs out at once here; the kept session is forgotten and the server told after every
    // request issued before.
    void endSession();

    // Sends the request after every earlier ordered request of this client has been answered,
    // acting for the session of the moment it was issued. Throws CloudError.
    QCoro::Task<QByteArray> ordered(RemoteRequest request);
    QCoro::Task<QJsonObject> orderedJson(RemoteRequest request);

    RemoteHttpClient& http() { return m_http; }
    RemoteListenerChannel& listeners() { return *m_listeners; }

signals:
    // The signed-in user changed (sign-in, sign-out, a session the server ended, the restore).
    void sessionChanged();
    void restoreFinished();

private:
    QCoro::Task<> restore();
    QCoro::Task<> checkSession(QString token);
    QCoro::Task<> keepSession(std::optional<QString> session);
    void sessionEndedByServer(const QString& token);
    void setSession(const std::optional<AuthUser>& user, const std::optional<QString>& token);

    RemoteOptions m_options;
    RemoteHttpClient m_http;
    std::unique_ptr<RemoteListenerChannel> m_listeners;
    std::optional<AuthUser> m_user;
    std::optional<QString> m_token;
    bool m_restoring = true;
    std::shared_ptr<SequenceGate> m_lastRequest;
    std::shared_ptr<SequenceGate> m_lastStoreChange;
};

} // namespace cloud::remote
