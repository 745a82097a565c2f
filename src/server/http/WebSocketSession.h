#pragma once

#include <chrono>

#include "cloud/Query.h"
#include "server/http/ChangeInterest.h"
#include "server/http/ServerContext.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <QJsonObject>

#include <deque>
#include <map>
#include <memory>
#include <optional>

namespace server {

// The listener connection of one client: its document and query subscriptions. A committed
// change to a key a subscription covers, or to the team whose lists decide whether the account
// may read it, reads it again on a backend lane, for the connection's account and under the
// access rules, and sends the snapshot when it differs from the last one sent. Reads of one
// subscription never overlap (a change during a read marks it for one more), so snapshots go
// out in the order they were read. A read that meets a passing failure of the database (a
// restart, a lock waited out) is tried again after a growing pause; only a refusal or the end
// of the session ends a subscription. All state lives on the connection's strand.
class WebSocketSession final : public std::enable_shared_from_this<WebSocketSession> {
public:
    // Who is connected: the session token, the key of its request rate and the key its
    // subscriptions are counted under (its account; its address for nobody).
    struct Client {
        QString token;
        std::string rateKey;
        std::string account;
        std::string address; // for the log: the forwarded one behind the proxy
    };

    // `limitSlots`: the connection's places under the server's limits, held while it is open.
    WebSocketSession(
        boost::asio::ip::tcp::socket socket, ServerContext& context, Client client, std::shared_ptr<void> limitSlots);
    ~WebSocketSession();

    void start(boost::beast::http::request<boost::beast::http::string_body> request);

private:
    struct Subscription {
        QString id;
        std::optional<cloud::Query> query; // set for a query subscription
        ChangeInterest interest; // the key of a document subscription, or the query's collection
        // A digest of the last snapshot sent, not the snapshot: an idle listener of a large query
        // would otherwise hold a copy of all it last heard.
        QByteArray lastSentDigest;
        bool readAgain = false;
        bool ended = false;
        // The pause before reading again after a passing failure; zero after a good read.
        std::chrono::milliseconds retryDelay { 0 };
    };

    // The account as last checked, while the session cache's generation stays what it was
    // then: nothing about any session was forgotten since, so it is still good.
    struct CheckedActor {
        cloud::local::Actor actor;
        quint64 generation = 0;
    };

    // What one read produced: a message to send, whether it ended the subscription, or the end
    // of the session.
    struct ReadResult {
        QByteArray message;
        QString decidingTeam;
        bool endsSubscription = false;
        bool sessionEnded = false;
        // The database could not answer just now: read again later, send nothing.
        bool passingFailure = false;
        // The account the read acted for, to keep for the next read.
        std::optional<CheckedActor> checked;
    };

    void onAccepted(boost::beast::error_code error);
    void readNext();
    void onRead(boost::beast::error_code error);
    void handleMessage(const QByteArray& text);
    void subscribe(const QJsonObject& message);
    void unsubscribe(const QString& id);
    void onChanges(const QList<DocumentKey>& keys);
    // Tells the publishing thread what the subscriptions cover now.
    void updateInterests();
    // The subscription's first read is the client's request; every later one delivers a change.
    void refresh(const std::shared_ptr<Subscription>& subscription,
        BackendPool::Priority priority = BackendPool::Priority::delivery);
    void onRefreshed(const std::shared_ptr<Subscription>& subscription, const ReadResult& result);
    void refreshLater(const std::shared_ptr<Subscription>& subscription);
    void endSession();
    // The sessions of the account changed somewhere: asks the store whether this one still
    // lives, and ends the connection when not.
    void checkSession();
    void send(QByteArray message);
    void writeNext();
    void shutdown();
    // The instance drains: close with 1001 (going away) once the message being written is out.
    void goAway();

    static ReadResult read(LaneServices& lane, const QString& token, const std::optional<CheckedActor>& checked,
        const Subscription& subscription);
    // The kept account when still good, otherwise the session asked again (cache or store).
    static std::optional<CheckedActor> actorFor(
        LaneServices& lane, const QString& token, const std::optional<CheckedActor>& checked);

    boost::beast::websocket::stream<boost::beast::tcp_stream> m_socket;
    boost::beast::flat_buffer m_buffer;
    ServerContext& m_context;
    Client m_client;
    std::shared_ptr<void> m_slots;
    // Each subscription's place under the account's limit, by id: given back the moment it ends,
    // not when a read still running for it finishes.
    std::map<QString, std::shared_ptr<void>> m_subscriptionSlots;
    int m_listenerHandle = 0;
    int m_sessionHandle = 0;
    std::map<QString, std::shared_ptr<Subscription>> m_subscriptions;
    std::optional<CheckedActor> m_checked;
    std::deque<std::string> m_outbox;
    bool m_writing = false;
    bool m_closing = false;
    bool m_closed = false;
    boost::beast::websocket::close_code m_closeCode = boost::beast::websocket::close_code::policy_error;
    int m_registryHandle = 0;
    std::chrono::steady_clock::time_point m_opened;
};

} // namespace server
