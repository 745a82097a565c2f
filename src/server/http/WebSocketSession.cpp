/*
 * Runs one client's listener connection: messages come in through onRead and handleMessage,
 * subscribe adds a subscription, and refresh posts a read to the backend pool whose result returns
 * to onRefreshed. Notifier, registry, lanes and timers hand their work back through the socket's
 * executor, so the maps, the outbox and the flags need no lock. Text leaves through send and
 * writeNext, one write at a time. An orderly end sets m_closing, which lets queued text go out
 * first, while m_closed stops further reads and writes. The object must be owned by a shared_ptr
 * before start, since each pending operation holds a reference to it.
 */
#include "server/http/WebSocketSession.h"

#include "cloud/local/AccessRules.h"
#include "cloud/wire/WireJson.h"
#include "server/http/ApiErrors.h"
#include "server/http/NetLogging.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>

namespace server {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using cloud::CloudError;
using cloud::wire::WireJson;

namespace {

// A client that reads nothing while changes keep coming is dropped instead of growing memory.
constexpr std::size_t maxQueuedMessages = 1000;

QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Without an id the reply concerns the message as a whole; with one, the client can match it to a
// subscription. The test is for null, so an id that is empty but not null is still sent.
QByteArray errorMessage(const CloudError& error, const QString& id = {})
{
    QJsonObject message { { QStringLiteral("type"), QStringLiteral("error") },
        { QStringLiteral("error"), WireJson::fromError(ApiErrors::forClient(error)) } };
    if (!id.isNull())
        message.insert(QStringLiteral("id"), id);
    return compact(message);
}

constexpr std::chrono::milliseconds firstRetryDelay { 100 };
constexpr std::chrono::milliseconds longestRetryDelay { 5000 };

CloudError sessionEndedError()
{
    return CloudError::database(CloudError::unauthenticated, QStringLiteral("The session has ended. Sign in again."));
}

} // namespace

WebSocketSession::WebSocketSession(
    net::ip::tcp::socket socket, ServerContext& context, Client client, std::shared_ptr<void> limitSlots)
    : m_socket(std::move(socket))
    , m_context(context)
    , m_client(std::move(client))
    , m_slots(std::move(limitSlots))
{
}

// Runs once no socket operation, timer or lane job holds the session any more. A handle of zero
// means nothing was registered, as after a failed handshake. A callback that comes during the
// removal finds its weak pointer expired and does nothing.
WebSocketSession::~WebSocketSession()
{
    if (m_listenerHandle)
        m_context.notifier.removeListener(m_listenerHandle);
    if (m_sessionHandle)
        m_context.notifier.removeSessionListener(m_sessionHandle);
    if (m_registryHandle) {
        m_context.listeners.remove(m_registryHandle);
        qCDebug(lcServerRequests).noquote()
            << QString::fromStdString(m_client.address) << "listener closed after"
            << QStringLiteral("%1 s").arg(
                   std::chrono::duration<double>(std::chrono::steady_clock::now() - m_opened).count(), 0, 'f', 1)
            << m_context.instance;
    }
}

void WebSocketSession::start(beast::http::request<beast::http::string_body> request)
{
    websocket::stream_base::timeout timeout;
    timeout.handshake_timeout = std::chrono::seconds(30);
    timeout.idle_timeout = m_context.limits.idleTimeout;
    // Pings at half the idle time: a live client's pong keeps the connection open.
    timeout.keep_alive_pings = true;
    // Options go in before async_accept, because the handshake timeout and the response headers
    // already apply to the handshake.
    m_socket.set_option(timeout);
    // A longer message fails the read, and onRead then ends every subscription of the connection.
    m_socket.read_message_max(m_context.limits.maxBodyBytes);
    m_socket.set_option(websocket::stream_base::decorator([](websocket::response_type& response) {
        response.set(beast::http::field::server, "quibly-server");
        response.set("X-Content-Type-Options", "nosniff");
    }));
    m_socket.async_accept(request, [self = shared_from_this()](beast::error_code error) { self->onAccepted(error); });
}

void WebSocketSession::onAccepted(beast::error_code error)
{
    if (error)
        return;
    // The callbacks stay registered until the destructor removes them. A shared pointer in them
    // would keep the session alive and the destructor from ever running.
    std::weak_ptr<WebSocketSession> weak = weak_from_this();
    m_opened = std::chrono::steady_clock::now();
    m_registryHandle = m_context.listeners.add([weak] {
        if (auto self = weak.lock())
            net::post(self->m_socket.get_executor(), [self] { self->goAway(); });
    });
    qCDebug(lcServerRequests).noquote() << QString::fromStdString(m_client.address) << "listener open"
                                        << m_context.instance;
    // Only changes to what the subscriptions cover reach here (updateInterests).
    m_listenerHandle = m_context.notifier.addListener([weak](const QList<DocumentKey>& keys) {
        if (auto self = weak.lock())
            net::post(self->m_socket.get_executor(), [self, keys] { self->onChanges(keys); });
    });
    // Nobody has no session to lose. An account's listeners close when its session ends,
    // whether or not anything they cover changes after.
    if (!m_client.token.isEmpty()) {
        // The search from position 0 matches only a prefix: "u:abc" gives the uid "abc", and a key
        // of another form gives a null uid.
        const bool signedIn = m_client.account.rfind("u:", 0) == 0;
        // A session with no account hears only the notices that concern every account.
        const QString uid = signedIn ? QString::fromStdString(m_client.account.substr(2)) : QString();
        m_sessionHandle = m_context.notifier.addSessionListener(uid, [weak] {
            if (auto self = weak.lock())
                net::post(self->m_socket.get_executor(), [self] { self->checkSession(); });
        });
    }
    readNext();
}

// Called again only after the last message has been handled, so one read is pending at a time. The
// pending read also keeps the session alive while nothing else happens.
void WebSocketSession::readNext()
{
    m_socket.async_read(
        m_buffer, [self = shared_from_this()](beast::error_code error, std::size_t) { self->onRead(error); });
}

void WebSocketSession::onRead(beast::error_code error)
{
    if (error) {
        // Closed by the client, timed out, or a message over the limit: the session is over.
        m_closed = true;
        // Reads still on a lane hold their own pointer to the subscription, so clearing the map
        // does not stop them. The flag makes refresh and onRefreshed drop them.
        for (auto& [id, subscription] : m_subscriptions)
            subscription->ended = true;
        m_subscriptions.clear();
        m_subscriptionSlots.clear();
        updateInterests();
        return;
    }
    const auto data = m_buffer.data();
    // A flat_buffer holds the message in one contiguous block, so a pointer and a size cover it.
    // The bytes are copied here because the next line but one, consume, gives the space back.
    const QByteArray text(static_cast<const char*>(data.data()), qsizetype(data.size()));
    m_buffer.consume(m_buffer.size());
    handleMessage(text);
    readNext();
}

// Text that is not a JSON object parses to an empty object, has an empty type and ends as an
// unknown message. A CloudError thrown on the way becomes an error reply without an id, and the
// connection goes on reading.
void WebSocketSession::handleMessage(const QByteArray& text)
{
    const QJsonObject message = QJsonDocument::fromJson(text).object();
    const QString type = message.value(QStringLiteral("type")).toString();
    try {
        if (type == QLatin1String("subscribe"))
            return subscribe(message);
        if (type == QLatin1String("unsubscribe"))
            return unsubscribe(WireJson::requireString(message, QStringLiteral("id")));
        if (type == QLatin1String("ping"))
            return send(compact({ { QStringLiteral("type"), QStringLiteral("pong") } }));
        throw CloudError::database(CloudError::invalidArgument, QStringLiteral("Unknown message."));
    } catch (const CloudError& error) {
        send(errorMessage(error));
    }
}

// All checks come before anything is changed, so a refused replacement leaves the subscription
// with that id running. Once accepted, the new one enters both maps and its first snapshot is
// read.
void WebSocketSession::subscribe(const QJsonObject& message)
{
    auto subscription = std::make_shared<Subscription>();
    subscription->id = WireJson::requireString(message, QStringLiteral("id"));
    const QString kind = WireJson::requireString(message, QStringLiteral("kind"));
    if (kind == QLatin1String("document")) {
        subscription->interest.collection = WireJson::requireString(message, QStringLiteral("collection"));
        subscription->interest.documentId = WireJson::requireString(message, QStringLiteral("docId"));
    } else if (kind == QLatin1String("query")) {
        subscription->query = WireJson::toQuery(message.value(QStringLiteral("query")));
        subscription->interest.collection = subscription->query->collection();
    } else {
        throw CloudError::database(CloudError::invalidArgument, QStringLiteral("Unknown subscription kind."));
    }
    // An id already in use replaces its subscription and does not add to the count. With a limit
    // of 10 and 10 open, an eleventh id is refused while a message reusing one of the ten passes.
    const bool replaces = m_subscriptions.count(subscription->id) > 0;
    if (!replaces && int(m_subscriptions.size()) >= m_context.limits.maxSubscriptionsPerSocket) {
        send(errorMessage(CloudError::database(
                              CloudError::resourceExhausted, QStringLiteral("Too many listeners on one connection.")),
            subscription->id));
        return;
    }
    // A replacement keeps the place of the subscription it replaces.
    std::shared_ptr<void> slot
        = replaces ? m_subscriptionSlots[subscription->id] : m_context.subscriptions->acquire(m_client.account);
    if (!slot) {
        send(errorMessage(CloudError::database(CloudError::resourceExhausted,
                              QStringLiteral("Too many listeners for one account. End some before adding more.")),
            subscription->id));
        return;
    }
    // On refusal a newly acquired place is given back when `slot` goes out of scope; a
    // replacement's place stays with the map entry.
    if (!m_context.rateLimiter.allow(m_client.rateKey)) {
        send(errorMessage(
            CloudError::database(CloudError::resourceExhausted, QStringLiteral("Too many requests. Try again later.")),
            subscription->id));
        return;
    }
    // The old entries must go first, since emplace leaves an existing key untouched. The local
    // `slot` still shares the place, so it is not given up between the removal and the insertion.
    if (replaces)
        unsubscribe(subscription->id);
    m_subscriptions.emplace(subscription->id, subscription);
    m_subscriptionSlots.emplace(subscription->id, std::move(slot));
    refresh(subscription, BackendPool::Priority::request);
}

void WebSocketSession::unsubscribe(const QString& id)
{
    auto it = m_subscriptions.find(id);
    if (it == m_subscriptions.end())
        return;
    it->second->ended = true;
    // The id may be a reference to the subscription's own string, as in onRefreshed. The caller's
    // shared pointer keeps that string alive for the erase that follows.
    m_subscriptions.erase(it);
    m_subscriptionSlots.erase(id);
    updateInterests();
}

// Hands over the complete list, so it has to run after each change that the notifier should see: a
// subscription added or removed, a read begun or a new deciding team.
void WebSocketSession::updateInterests()
{
    std::vector<ChangeInterest> interests;
    interests.reserve(m_subscriptions.size());
    for (const auto& [id, subscription] : m_subscriptions)
        interests.push_back(subscription->interest);
    m_context.notifier.setInterests(m_listenerHandle, interests);
}

// One batch causes at most one refresh per subscription: three changed keys within the same query
// lead to one read. refresh adds and removes no map entries, so it can be called inside the loop.
void WebSocketSession::onChanges(const QList<DocumentKey>& keys)
{
    for (auto& [id, subscription] : m_subscriptions) {
        for (const DocumentKey& key : keys) {
            if (subscription->interest.covers(key)) {
                refresh(subscription);
                break;
            }
        }
    }
}

void WebSocketSession::refresh(const std::shared_ptr<Subscription>& subscription, BackendPool::Priority priority)
{
    if (subscription->ended)
        return;
    // However many changes arrive during a read, they leave one mark and cause one further read,
    // which onRefreshed starts.
    if (subscription->interest.reading) {
        subscription->readAgain = true;
        return;
    }
    subscription->interest.reading = true;
    // The interest is published before the read is queued. A covered change committed while the
    // lane is reading is then still reported, and sets readAgain.
    updateInterests();
    auto self = shared_from_this();
    // The lane gets a copy: the strand keeps changing the original.
    const Subscription request = *subscription;
    // This part runs off the strand, so it works on its own copies and only carries `subscription`
    // through to the handler posted back. `self` keeps the socket and its executor alive until
    // then.
    m_context.pool.post(
        [self, subscription, request, token = m_client.token, checked = m_checked](LaneServices& lane) {
            const ReadResult result = read(lane, token, checked, request);
            net::post(self->m_socket.get_executor(),
                [self, subscription, result] { self->onRefreshed(subscription, result); });
        },
        priority);
}

std::optional<WebSocketSession::CheckedActor> WebSocketSession::actorFor(
    LaneServices& lane, const QString& token, const std::optional<CheckedActor>& checked)
{
    SessionCache* sessions = lane.sessions();
    if (checked && sessions && sessions->inUse() && sessions->generation() == checked->generation)
        return checked;
    // The generation is taken before the lookup. If it moves from 7 to 8 during the lookup, the
    // account is kept under 7 and the next read asks again; taken afterwards, an outdated account
    // would pass as current under 8. Without a cache the value is unused, as the account is then
    // asked for on each read.
    const quint64 generation = sessions ? sessions->generation() : 0;
    const std::optional<cloud::local::Actor> actor = lane.actorFor(token);
    if (!actor)
        return std::nullopt;
    return CheckedActor { *actor, generation };
}

// Static, so that it cannot touch the strand's state from a lane. Failures are turned into a
// ReadResult, and onRefreshed decides what follows from its flags.
WebSocketSession::ReadResult WebSocketSession::read(LaneServices& lane, const QString& token,
    const std::optional<CheckedActor>& checked, const Subscription& subscription)
{
    try {
        // A delivery reads the session only when something about sessions changed since the
        // last check (a sign-out, a new password, the feed reconnecting), not on every change.
        const std::optional<CheckedActor> current = actorFor(lane, token, checked);
        if (!current)
            return { {}, {}, true, true, false, {} };
        const std::optional<cloud::local::Actor> actor = current->actor;
        QJsonObject message { { QStringLiteral("type"), QStringLiteral("snapshot") },
            { QStringLiteral("id"), subscription.id } };
        QString decidingTeam;
        if (subscription.query) {
            message.insert(
                QStringLiteral("documents"), WireJson::fromSnapshots(lane.core().query(*actor, *subscription.query)));
            decidingTeam = cloud::local::AccessRules::decidingTeam(*subscription.query);
        } else {
            const cloud::DocumentSnapshot snapshot
                = lane.core().get(*actor, subscription.interest.collection, subscription.interest.documentId);
            message.insert(QStringLiteral("document"), WireJson::fromSnapshot(snapshot));
            // For a document the deciding team depends on the snapshot just read, so it can change
            // from one read to the next; for a query it follows from the query alone.
            decidingTeam = cloud::local::AccessRules::decidingTeam(*actor, snapshot);
        }
        return { compact(message), decidingTeam, false, false, false, current };
    } catch (const CloudError& error) {
        // A transient error yields no message and keeps the subscription. Other errors are sent
        // under the subscription's id and end it.
        if (error.isTransient())
            return { {}, {}, false, false, true, {} };
        return { errorMessage(error, subscription.id), {}, true, false, false, {} };
    } catch (const std::exception&) {
        return { errorMessage(CloudError::database(CloudError::internal, QStringLiteral("The listener failed.")),
                     subscription.id),
            {}, true, false, false, {} };
    }
}

void WebSocketSession::onRefreshed(const std::shared_ptr<Subscription>& subscription, const ReadResult& result)
{
    subscription->interest.reading = false;
    // The result may belong to a subscription that was removed or replaced while the lane was
    // reading; sending it would deliver old data under an id now in use by another.
    if (subscription->ended || m_closed)
        return;
    if (result.sessionEnded)
        return endSession();
    if (result.endsSubscription) {
        send(result.message);
        unsubscribe(subscription->id);
        return;
    }
    if (result.passingFailure)
        return refreshLater(subscription);
    subscription->retryDelay = std::chrono::milliseconds(0);
    // Shared by all subscriptions, so one lookup serves the next reads of the others too. A late
    // result may put back an older generation, which costs one more lookup and nothing else.
    m_checked = result.checked;
    subscription->interest.decidingTeam = result.decidingTeam;
    updateInterests();
    // QJsonObject keeps its keys sorted, so the same documents in the same order give the same
    // bytes and digest, and the client is not sent them twice.
    QByteArray digest = QCryptographicHash::hash(result.message, QCryptographicHash::Sha256);
    if (digest != subscription->lastSentDigest) {
        subscription->lastSentDigest = std::move(digest);
        send(result.message);
    }
    if (subscription->readAgain) {
        // Cleared before the new read starts; left set, each finished read would start another
        // without end.
        subscription->readAgain = false;
        refresh(subscription);
    }
}

void WebSocketSession::refreshLater(const std::shared_ptr<Subscription>& subscription)
{
    // The read after the pause covers whatever changed meanwhile.
    subscription->readAgain = false;
    // The pauses run 100, 200, 400, 800, 1600 and 3200 ms; doubling again would give 6400, so the
    // limit of 5000 applies from there on.
    subscription->retryDelay = subscription->retryDelay.count() == 0
        ? firstRetryDelay
        : std::min(subscription->retryDelay * 2, longestRetryDelay);
    auto timer = std::make_shared<net::steady_timer>(m_socket.get_executor(), subscription->retryDelay);
    // The handler holds the timer itself, because destroying a steady_timer cancels its wait. A
    // subscription that ended during the pause is turned away by refresh.
    timer->async_wait([self = shared_from_this(), subscription, timer](beast::error_code error) {
        if (!error && !self->m_closed)
            self->refresh(subscription);
    });
}

void WebSocketSession::checkSession()
{
    if (m_closing || m_closed)
        return;
    auto self = shared_from_this();
    m_context.pool.post([self, token = m_client.token](LaneServices& lane) {
        bool ended = false;
        try {
            // Passing no kept account forces a new lookup; the account in m_checked is not
            // considered.
            ended = !actorFor(lane, token, std::nullopt);
        } catch (const std::exception&) {
            ended = false; // the database cannot say now: the next read or notice asks again
        }
        if (ended)
            net::post(self->m_socket.get_executor(), [self] {
                // Tested again on the strand, as the connection may have begun to close while the
                // lane was asking.
                if (!self->m_closing && !self->m_closed)
                    self->endSession();
            });
    });
}

// The errors are queued before m_closing is set, because send drops everything after that.
// writeNext then empties the queue and calls shutdown; with nothing queued it closes at once.
void WebSocketSession::endSession()
{
    for (auto& [id, subscription] : m_subscriptions) {
        subscription->ended = true;
        send(errorMessage(sessionEndedError(), id));
    }
    m_subscriptions.clear();
    m_subscriptionSlots.clear();
    updateInterests();
    m_closing = true;
    if (!m_writing)
        writeNext();
}

void WebSocketSession::send(QByteArray message)
{
    if (m_closed || m_closing)
        return;
    // The message being written still counts, as it stays at the front until its write completes.
    // With 1000 in the queue the next message is discarded and the connection closed.
    if (m_outbox.size() >= maxQueuedMessages)
        return shutdown();
    m_outbox.emplace_back(message.constData(), std::size_t(message.size()));
    if (!m_writing)
        writeNext();
}

void WebSocketSession::writeNext()
{
    if (m_closed)
        return;
    if (m_outbox.empty()) {
        if (m_closing)
            shutdown();
        return;
    }
    m_writing = true;
    m_socket.text(true);
    // The write reads the front string in place, so it is popped only in the handler. Adding to
    // the end of a deque does not move it, which lets send queue more meanwhile.
    m_socket.async_write(
        net::buffer(m_outbox.front()), [self = shared_from_this()](beast::error_code error, std::size_t) {
            self->m_writing = false;
            if (self->m_closed)
                return; // shutdown() emptied the queue already
            self->m_outbox.pop_front();
            if (error) {
                self->m_closed = true;
                return;
            }
            self->writeNext();
        });
}

// Takes effect once. The subscriptions are left to onRead, which clears them when the pending read
// ends with an error.
void WebSocketSession::shutdown()
{
    if (m_closed)
        return;
    m_closed = true;
    m_outbox.clear();
    if (m_writing) {
        // A write is in flight: closing the socket ends it and the pending read.
        beast::get_lowest_layer(m_socket).close();
        return;
    }
    // Closes with policy_error (1008) unless goAway has chosen another code.
    m_socket.async_close(m_closeCode, [self = shared_from_this()](beast::error_code) {});
}

void WebSocketSession::goAway()
{
    if (m_closed)
        return;
    m_closeCode = websocket::close_code::going_away;
    // From here send takes nothing new. With five messages queued and the first being written,
    // four are dropped; the write's handler then finds the queue empty and shuts down.
    m_closing = true;
    // Snapshots still queued would be read again by the instance the client goes to; the one
    // being written stays (its buffer is in use) and the close follows it.
    if (m_writing)
        m_outbox.erase(m_outbox.begin() + 1, m_outbox.end());
    else
        shutdown();
}

} // namespace server
