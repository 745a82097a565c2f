/*
 * Keeps the listeners in a map by subscription id and serves them over a single WebSocket.
 * connectNow opens the socket, onConnected subscribes the registered entries, and onMessage routes
 * each answer by id to onSnapshot, subscribeLater or onError. A lost connection runs through
 * onDisconnected into scheduleReconnect, whose timer leads back to connectNow. The entries outlive
 * the connection, so a reconnect or a change of session needs no new registration. The removed
 * flag, shared between an entry and its registration, is what silences a listener.
 */
#include "cloud/remote/RemoteListenerChannel.h"

#include "cloud/CloudLogging.h"
#include "cloud/wire/WireJson.h"

#include <QJsonDocument>
#include <QNetworkRequest>
#include <QPointer>

#include <algorithm>

namespace cloud::remote {

namespace {

// A quiet connection is checked this often; one unanswered ping means it is gone (a peer that
// vanished without closing would otherwise look connected for hours).
constexpr std::chrono::milliseconds livenessInterval { 30000 };

QString text(const char* latin1)
{
    return QString::fromLatin1(latin1);
}

} // namespace

// One listener, shared by the map, its registration and queued work. Only the callback and last
// snapshot matching isQuery are used.
struct RemoteListenerChannel::Entry {
    QString id;
    bool isQuery = false;
    QString collection;
    QString documentId;
    Query query { QString() };
    Database::DocumentListener documentCallback;
    Database::QueryListener queryCallback;
    // Set on removal and on the final error; it is tested before each callback and never cleared.
    bool removed = false;
    // Empty until the first snapshot, which therefore always differs and is delivered, even when a
    // query finds no documents.
    std::optional<DocumentSnapshot> lastDocument;
    std::optional<QuerySnapshot> lastQuery;
    // The pause before the next request after a passing failure; zero after a snapshot.
    std::chrono::milliseconds retryDelay { 0 };
};

RemoteListenerChannel::RemoteListenerChannel(QUrl listenUrl, const RemoteOptions& options, TokenSource token,
    TokenHandler sessionEnded, TokenHandler connectFailed)
    : m_listenUrl(std::move(listenUrl))
    , m_initialDelay(options.reconnectInitialDelay)
    , m_maximumDelay(options.reconnectMaximumDelay)
    , m_delay(options.reconnectInitialDelay)
    , m_token(std::move(token))
    , m_sessionEnded(std::move(sessionEnded))
    , m_connectFailed(std::move(connectFailed))
{
    // Each failure arms one attempt, so that every wait can have its own length.
    m_reconnect.setSingleShot(true);
    connect(&m_reconnect, &QTimer::timeout, this, &RemoteListenerChannel::connectNow);
    m_liveness.setInterval(livenessInterval);
    connect(&m_liveness, &QTimer::timeout, this, &RemoteListenerChannel::checkAlive);
}

RemoteListenerChannel::~RemoteListenerChannel()
{
    // Signals the socket emits while it is being destroyed must not reach a channel that is
    // already half gone.
    if (m_socket)
        m_socket->disconnect(this);
}

ListenerRegistration RemoteListenerChannel::addDocumentListener(
    const QString& collection, const QString& id, Database::DocumentListener listener)
{
    auto entry = std::make_shared<Entry>();
    entry->collection = collection;
    entry->documentId = id;
    entry->documentCallback = std::move(listener);
    return add(entry);
}

ListenerRegistration RemoteListenerChannel::addQueryListener(const Query& query, Database::QueryListener listener)
{
    auto entry = std::make_shared<Entry>();
    entry->isQuery = true;
    entry->collection = query.collection();
    entry->query = query;
    entry->queryCallback = std::move(listener);
    return add(entry);
}

ListenerRegistration RemoteListenerChannel::add(const std::shared_ptr<Entry>& entry)
{
    if (!m_token()) {
        // Nobody may read anything: the listener ends at once, as the server would end it.
        QMetaObject::invokeMethod(
            this,
            [this, entry] {
                onError(entry,
                    CloudError::database(CloudError::permissionDenied, text("Missing or insufficient permissions.")));
            },
            Qt::QueuedConnection);
        // The entry never enters the map, so the flag is enough; set before the queued call runs,
        // it also suppresses the error.
        return ListenerRegistration([entry] { entry->removed = true; });
    }
    // Ids run "s1", "s2" and so on without reuse, so a late message for a removed listener finds
    // no entry instead of a newer one.
    entry->id = QStringLiteral("s%1").arg(m_nextId++);
    m_entries.emplace(entry->id, entry);
    // While a connection is being opened or a reconnect is pending nothing is done here, because
    // onConnected will subscribe the new entry with the rest.
    if (m_connected)
        subscribe(*entry);
    else if (!m_socket && !m_reconnect.isActive())
        connectNow();
    // The registration may outlive the channel, and the guarded pointer then skips the removal.
    QPointer<RemoteListenerChannel> self(this);
    return ListenerRegistration([self, entry] {
        entry->removed = true;
        if (self)
            self->remove(entry->id);
    });
}

void RemoteListenerChannel::remove(const QString& id)
{
    // A repeated removal, or one after a final error, erases nothing and so sends nothing. Without
    // a connection erasing is enough, as the next one subscribes only what is left.
    if (m_entries.erase(id) && m_connected)
        sendJson({ { text("type"), text("unsubscribe") }, { text("id"), id } });
}

bool RemoteListenerChannel::hasLiveEntries() const
{
    return std::any_of(m_entries.begin(), m_entries.end(), [](const auto& item) { return !item.second->removed; });
}

void RemoteListenerChannel::sessionChanged()
{
    m_reconnect.stop();
    m_liveness.stop();
    m_delay = m_initialDelay;
    m_connected = false;
    if (m_socket) {
        // The old connection acts for the old session: it goes without a word to anybody.
        QWebSocket* old = m_socket.release();
        // Disconnected before the abort, or onDisconnected would treat this deliberate end as a
        // failure. m_socket is already null, which lets connectNow open a new socket below.
        old->disconnect(this);
        old->abort();
        old->deleteLater();
    }
    if (hasLiveEntries() && m_token())
        connectNow();
}

void RemoteListenerChannel::connectNow()
{
    m_reconnect.stop();
    const std::optional<QString> token = m_token();
    // Reached from the timer, from add and from sessionChanged, so the conditions are judged
    // afresh: the session or the last listener may have gone during the wait.
    if (!token || !hasLiveEntries() || m_socket)
        return;
    m_socket = std::make_unique<QWebSocket>();
    QWebSocket* socket = m_socket.get();
    connect(socket, &QWebSocket::connected, this, &RemoteListenerChannel::onConnected);
    connect(socket, &QWebSocket::disconnected, this, &RemoteListenerChannel::onDisconnected);
    connect(socket, &QWebSocket::textMessageReceived, this, &RemoteListenerChannel::onMessage);
    connect(socket, &QWebSocket::pong, this, [this] { m_awaitingPong = false; });
    QNetworkRequest request(m_listenUrl);
    request.setRawHeader("Authorization", "Bearer " + token->toUtf8());
    // Remembered because the current token may have changed by the time this connection fails, and
    // the handlers must hear about the one it used.
    m_socketToken = token;
    socket->open(request);
}

void RemoteListenerChannel::scheduleReconnect()
{
    if (!hasLiveEntries() || !m_token() || m_reconnect.isActive())
        return;
    m_reconnect.start(m_delay);
    // The next pause doubles up to the maximum: starting at 1000 ms with a maximum of 5000 ms, the
    // pauses are 1000, 2000, 4000 and then 5000.
    m_delay = std::min(m_delay * 2, m_maximumDelay);
}

void RemoteListenerChannel::onConnected()
{
    m_connected = true;
    // Numbers the connection, so that a pending subscribeLater can tell whether its own is still
    // the one in use.
    ++m_connections;
    m_delay = m_initialDelay;
    m_awaitingPong = false;
    m_liveness.start();
    qCInfo(lcCloud) << "Listener connection open;" << m_entries.size() << "listeners";
    // Copies: a subscribe never calls back, but the map may change under a later delivery.
    const auto entries = m_entries;
    for (const auto& [id, entry] : entries) {
        if (!entry->removed)
            subscribe(*entry);
    }
    emit connected();
}

void RemoteListenerChannel::onDisconnected()
{
    // Ignores a signal from a socket that has already been released or replaced.
    if (!m_socket || sender() != m_socket.get())
        return;
    const bool wasConnected = m_connected;
    const auto closeCode = m_socket->closeCode();
    const std::optional<QString> token = m_socketToken;
    m_connected = false;
    m_liveness.stop();
    // Destroying the socket inside its own signal would be unsafe, so it is handed to the event
    // loop.
    m_socket.release()->deleteLater();
    qCInfo(lcCloud) << "Listener connection closed; code" << closeCode;
    if (wasConnected)
        emit disconnected();
    // The server closes this way when the session is over. No reconnect is scheduled; the entries
    // stay in the map until sessionChanged connects again.
    if (closeCode == QWebSocketProtocol::CloseCodePolicyViolated && token) {
        m_sessionEnded(*token);
        return;
    }
    // The connection never opened, which may or may not be the token's fault; the handler is told,
    // and the reconnect is scheduled regardless.
    if (!wasConnected && token && m_connectFailed)
        m_connectFailed(*token);
    scheduleReconnect();
}

void RemoteListenerChannel::subscribe(const Entry& entry)
{
    QJsonObject message { { text("type"), text("subscribe") }, { text("id"), entry.id } };
    if (entry.isQuery) {
        message.insert(text("kind"), text("query"));
        message.insert(text("query"), wire::WireJson::fromQuery(entry.query));
    } else {
        message.insert(text("kind"), text("document"));
        message.insert(text("collection"), entry.collection);
        message.insert(text("docId"), entry.documentId);
    }
    sendJson(message);
}

void RemoteListenerChannel::sendJson(const QJsonObject& message)
{
    if (m_socket)
        m_socket->sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
}

void RemoteListenerChannel::checkAlive()
{
    if (!m_socket || !m_connected)
        return;
    // With a check every 30 seconds, a ping sent at 30 s and still unanswered at 60 s ends the
    // connection. The abort leads to onDisconnected, which schedules the next attempt.
    if (m_awaitingPong) {
        qCInfo(lcCloud) << "Listener connection silent; opening it again";
        m_socket->abort();
        return;
    }
    // Set before the ping; the pong handler clears it again.
    m_awaitingPong = true;
    m_socket->ping();
}

void RemoteListenerChannel::onMessage(const QString& message)
{
    // Text that is not a JSON object gives an empty type, matches no branch and is ignored.
    const QJsonObject object = QJsonDocument::fromJson(message.toUtf8()).object();
    const QString type = object.value(text("type")).toString();
    const QString id = object.value(text("id")).toString();
    const auto it = m_entries.find(id);
    // A copy of the pointer, because the entry is erased from the map below while still in use.
    const std::shared_ptr<Entry> entry = it == m_entries.end() ? nullptr : it->second;
    if (type == QLatin1String("snapshot") && entry) {
        onSnapshot(entry, object);
    } else if (type == QLatin1String("error")) {
        CloudError error = CloudError::database(CloudError::unknown, text("The server refused a listener."));
        try {
            error = wire::WireJson::toError(object.value(text("error")));
        } catch (const CloudError&) {
            // An error without the server's description still ends the listener.
        }
        // Tested first and even without a matching entry, since a dead session concerns the whole
        // connection and must not end a single listener.
        if (error.code() == CloudError::unauthenticated && m_socketToken) {
            // The session ended elsewhere: the client signs out, and the listeners wait.
            m_sessionEnded(*m_socketToken);
        } else if (entry && error.isTransient()) {
            subscribeLater(entry);
        } else if (entry) {
            // Erased before the callback, so a listener that registers or removes others from
            // there meets a map already in order, and no unsubscribe follows for what the server
            // has ended.
            m_entries.erase(it);
            onError(entry, error);
        } else {
            qCWarning(lcCloud) << "The server refused a listener message:" << error.localizedDescription();
        }
    }
}

void RemoteListenerChannel::subscribeLater(const std::shared_ptr<Entry>& entry)
{
    // Each listener has its own pause, separate from the reconnect delay: the first failure waits
    // the initial delay, and each further one doubles it up to the maximum.
    entry->retryDelay
        = entry->retryDelay.count() == 0 ? m_initialDelay : std::min(entry->retryDelay * 2, m_maximumDelay);
    qCInfo(lcCloud) << "A listener met a passing server failure; asking again in" << entry->retryDelay.count() << "ms";
    // A new connection subscribes every listener itself: the request belongs to this one only.
    const quint64 connection = m_connections;
    // Held weakly, so a pending timer does not keep a removed listener and its callback alive.
    const std::weak_ptr<Entry> weak = entry;
    QTimer::singleShot(entry->retryDelay, this, [this, weak, connection] {
        const std::shared_ptr<Entry> entry = weak.lock();
        if (entry && !entry->removed && m_connected && connection == m_connections && m_entries.count(entry->id))
            subscribe(*entry);
    });
}

void RemoteListenerChannel::onSnapshot(const std::shared_ptr<Entry>& entry, const QJsonObject& message)
{
    // Any snapshot ends the run of failures, so the next one starts again from the initial delay.
    entry->retryDelay = std::chrono::milliseconds(0);
    try {
        if (entry->isQuery) {
            QuerySnapshot snapshot { wire::WireJson::toSnapshots(message.value(text("documents"))) };
            if (entry->lastQuery == snapshot)
                return;
            // Recorded before the callback, so that the next snapshot is compared with this state
            // whatever the listener does.
            entry->lastQuery = snapshot;
            if (!entry->removed)
                entry->queryCallback(snapshot, std::nullopt);
        } else {
            DocumentSnapshot snapshot = wire::WireJson::toSnapshot(message.value(text("document")));
            if (entry->lastDocument == snapshot)
                return;
            entry->lastDocument = snapshot;
            if (!entry->removed)
                entry->documentCallback(snapshot, std::nullopt);
        }
    } catch (const CloudError& error) {
        qCWarning(lcCloud) << "A listener's snapshot could not be read:" << error.localizedDescription();
    }
}

void RemoteListenerChannel::onError(const std::shared_ptr<Entry>& entry, const CloudError& error)
{
    if (entry->removed)
        return;
    // Set before the callback, which makes this the listener's last delivery.
    entry->removed = true;
    if (entry->isQuery)
        entry->queryCallback(std::nullopt, error);
    else
        entry->documentCallback(std::nullopt, error);
}

} // namespace cloud::remote
