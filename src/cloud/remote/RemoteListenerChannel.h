#pragma once

#include "cloud/Database.h"
#include "cloud/remote/RemoteOptions.h"

#include <QObject>
#include <QTimer>
#include <QWebSocket>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace cloud::remote {

// The document and query listeners of one client over one WebSocket to the server. The
// connection opens with the first listener of a signed-in session; when it drops it is opened
// again after a growing delay and every listener is subscribed again, so the server's fresh
// first snapshots bring the data back. A listener hears only states that differ from the one
// it heard last, so a reconnect that finds nothing changed stays quiet. A listener ends only when
// the server refuses it; after a passing failure on the server's side (its database restarting)
// it is asked for again after a growing pause. Deliveries come from
// the event loop, never inside the registering call, and none after remove().
class RemoteListenerChannel final : public QObject {
    Q_OBJECT

public:
    using TokenSource = std::function<std::optional<QString>()>;
    using TokenHandler = std::function<void(const QString& token)>;

    // `sessionEnded`: the server said the token is no longer a live session.
    // `connectFailed`: an attempt to connect with the token failed before the upgrade.
    RemoteListenerChannel(QUrl listenUrl, const RemoteOptions& options, TokenSource token, TokenHandler sessionEnded,
        TokenHandler connectFailed);
    ~RemoteListenerChannel() override;

    ListenerRegistration addDocumentListener(
        const QString& collection, const QString& id, Database::DocumentListener listener);
    ListenerRegistration addQueryListener(const Query& query, Database::QueryListener listener);

    // The signed-in session changed: the connection is made again for the new one. While
    // signed out it stays closed and the listeners wait; they are judged again on sign-in.
    void sessionChanged();

    bool isConnected() const { return m_connected; }

signals:
    // The connection is open and every listener was subscribed again.
    void connected();
    void disconnected();

private:
    struct Entry;

    ListenerRegistration add(const std::shared_ptr<Entry>& entry);
    void remove(const QString& id);
    void connectNow();
    void scheduleReconnect();
    void onConnected();
    void onDisconnected();
    void onMessage(const QString& text);
    void onSnapshot(const std::shared_ptr<Entry>& entry, const QJsonObject& message);
    void onError(const std::shared_ptr<Entry>& entry, const CloudError& error);
    void subscribeLater(const std::shared_ptr<Entry>& entry);
    void subscribe(const Entry& entry);
    void sendJson(const QJsonObject& message);
    void checkAlive();
    bool hasLiveEntries() const;

    QUrl m_listenUrl;
    std::chrono::milliseconds m_initialDelay;
    std::chrono::milliseconds m_maximumDelay;
    std::chrono::milliseconds m_delay;
    TokenSource m_token;
    TokenHandler m_sessionEnded;
    TokenHandler m_connectFailed;
    std::unique_ptr<QWebSocket> m_socket;
    std::optional<QString> m_socketToken;
    bool m_connected = false;
    bool m_closing = false;
    bool m_awaitingPong = false;
    QTimer m_reconnect;
    QTimer m_liveness;
    quint64 m_nextId = 1;
    // Connections opened so far.
    quint64 m_connections = 0;
    std::map<QString, std::shared_ptr<Entry>> m_entries;
};

} // namespace cloud::remote
