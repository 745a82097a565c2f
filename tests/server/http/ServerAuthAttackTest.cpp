// quibly-server under attack on its sign-in, sign-up and password reset: each attack from the
// network (clients on several loopback addresses) against the refusal it must meet, and what
// must still work for everybody else afterwards.
#include "support/server/ServerTestSupport.h"

#include "cloud/CloudError.h"
#include "cloud/local/HashSlots.h"
#include "support/TestUtils.h"
#include "support/smtp/SmtpSink.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <QJsonDocument>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

using cloud::CloudError;
using namespace ServerTestSupport;
using ServerTestClient::Reply;

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

// Both signUp and signIn fall back on this one, so an account made by signUp opens with a plain
// signIn. Wrong guesses in the cases are spelled out and differ from it.
const QString password = QStringLiteral("secret1");

// One request from a chosen loopback address (127.0.0.x): the server sees x as another client.
Reply send(quint16 port, int client, const QString& target, const QByteArray& body, const QString& token = {},
    const char* contentType = "application/json")
{
    // Each call has its own context and socket and blocks until the answer is in. Nothing is
    // shared between calls, so a second thread may send while the first still waits.
    net::io_context io;
    tcp::socket socket(io);
    socket.open(tcp::v4());
    socket.bind(tcp::endpoint(net::ip::make_address("127.0.0." + std::to_string(client)), 0));
    socket.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
    http::request<http::string_body> request(http::verb::post, target.toStdString(), 11);
    request.set(http::field::host, "127.0.0.1");
    request.set(http::field::content_type, contentType);
    if (!token.isEmpty())
        request.set(http::field::authorization, "Bearer " + token.toStdString());
    request.body().assign(body.constData(), std::size_t(body.size()));
    // Sets Content-Length from the body, so it has to follow the assignment of the body.
    request.prepare_payload();
    http::write(socket, request);
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    beast::error_code error;
    // A read that fails gives an empty Reply, so the test reports a wrong status. A failing
    // connect or write throws instead.
    http::read(socket, buffer, response, error);
    if (error)
        return Reply {};
    return Reply { int(response.result_int()), QByteArray::fromStdString(response.body()), {}, false };
}

QByteArray json(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// A made-up token that looks like a real one.
QString madeUpToken(int i)
{
    // Pads on the left to 64 characters: 3 becomes 63 times f and then 3. Different numbers give
    // different tokens, which matters where a case must show that the limit does not count per
    // token.
    return QString::number(i).rightJustified(64, QLatin1Char('f'));
}

// The server under attack, sending mail to the test's sink.
class Target {
public:
    // The limits are fixed here for the life of the server, so a case has to change them before it
    // builds its Target. The fresh database keeps the rows counted by one case apart from those of
    // another.
    explicit Target(const server::ServerLimits& limits)
        : m_server(limits, TestServer::Database::fresh, cloud::local::AccessRules::Mode::signedIn,
            MailSettings { loopbackRelay(m_sink.port()) })
    {
    }

    quint16 port() const { return m_server.port(); }

    Reply signIn(int client, const QString& email, const QString& secret = password) const
    {
        return send(m_server.port(), client, QStringLiteral("/v1/auth/sign-in"),
            json({ { "email", email }, { "password", secret } }));
    }
    Reply signUp(int client, const QString& email) const
    {
        return send(m_server.port(), client, QStringLiteral("/v1/auth/sign-up"),
            json({ { "email", email }, { "password", password } }));
    }
    Reply requestReset(int client, const QString& email) const
    {
        return send(m_server.port(), client, QStringLiteral("/v1/auth/password-reset"), json({ { "email", email } }));
    }
    Reply postResetPage(int client, const QString& token) const
    {
        // The page takes a form, not JSON. Both password fields agree, so the token is the only
        // thing left to refuse.
        QUrlQuery form;
        form.addQueryItem(QStringLiteral("token"), token);
        form.addQueryItem(QStringLiteral("password"), QStringLiteral("new-secret"));
        form.addQueryItem(QStringLiteral("confirm"), QStringLiteral("new-secret"));
        return send(m_server.port(), client, QStringLiteral("/reset"), form.toString(QUrl::FullyEncoded).toUtf8(), {},
            "application/x-www-form-urlencoded");
    }
    Reply getDocument(int client, const QString& token) const
    {
        return send(m_server.port(), client, QStringLiteral("/v1/documents/get"),
            json({ { "collection", "t" }, { "id", "1" } }), token);
    }

    // Password hashes computed so far.
    int hashes() const { return m_server.stores().hashSlots().started(); }
    // Gives the server's own slots, not a copy, so that HeldHash can hook into the hashing of the
    // running server.
    cloud::local::HashSlots& hashSlots() const { return m_server.stores().hashSlots(); }

    // Every mail sent once the queue settled, but the address confirmations each sign-up mails.
    QList<SmtpSink::Message> deliveredMail(int atLeast) const
    {
        // The first wait sees that mail has begun to arrive, the second that no more is coming, so
        // a surplus mail is counted too. The minimum is compared with all mail, confirmations
        // included: one sign-up and three resets make four messages, and a minimum of 3 may be met
        // before the last one is in.
        EXPECT_TRUE(TestUtils::waitUntil([&] { return m_sink.messages().size() >= atLeast; }));
        EXPECT_TRUE(mailSettled());
        return withoutVerificationMail(m_sink.messages());
    }

    static int count(const char* sql)
    {
        // Reads over a connection of its own, beside the server's, and so sees only what the
        // server has committed. The query must yield exactly one row with a number in its first
        // column, otherwise exec1 or the conversion throws.
        pqxx::connection connection(databaseUrl().toStdString());
        pqxx::work transaction(connection);
        return transaction.exec1(sql)[0].as<int>();
    }

private:
    // Declared before the server because the server's mail settings need the sink's port. It is
    // also destroyed after the server, which therefore has a relay to talk to until its own end.
    SmtpSink m_sink;
    TestServer m_server;
};

// Holds the first password hash that starts until released, so that the slot stays taken. A
// server that queues the next hash behind it instead of refusing it would wait for the release
// that comes only after the answer: the hold ends by itself after a while, so such a fault
// fails the test instead of hanging it.
class HeldHash {
public:
    // The hook keeps a pointer to this object. Whoever uses it must clear the hook before the
    // object goes away if another hash may still start.
    explicit HeldHash(cloud::local::HashSlots& hashSlots)
    {
        hashSlots.setBeforeWork([this] {
            std::unique_lock lock(m_mutex);
            // Later hashes pass straight through. They can get this far because the wait below
            // gives up the mutex while it holds the first one.
            if (m_entered)
                return;
            m_entered = true;
            m_changed.notify_all();
            m_changed.wait_for(
                lock, std::chrono::milliseconds(TestUtils::generousWaitMs), [this] { return m_released; });
        });
    }
    bool waitEntered()
    {
        std::unique_lock lock(m_mutex);
        // The condition is checked before waiting, so a hash that entered earlier is not missed.
        // False means that none started in time.
        return m_changed.wait_for(
            lock, std::chrono::milliseconds(TestUtils::generousWaitMs), [this] { return m_entered; });
    }
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_entered = false;
    bool m_released = false;
};

// One row of the table. The test calls limits before the server exists, then run, then afterwards
// on the same server, so afterwards meets whatever counters the run has used up.
struct Attack {
    const char* name;
    std::function<void(server::ServerLimits&)> limits;
    // Runs the attack; returns the answer to its last request, the one that must be refused.
    std::function<Reply(Target&)> run;
    int status;
    int code; // of the JSON error; 0 for the reset page
    // What must hold afterwards.
    std::function<void(Target&)> afterwards;
};

TEST(ServerAuthAttackTest, eachAttackMeetsItsRefusalAndOthersAreStillServed)
{
    // The cases need a real PostgreSQL: each asks for a fresh database, and one counts rows in it
    // directly.
    if (databaseUrl().isEmpty())
        GTEST_SKIP() << "QUIBLY_TEST_DATABASE_URL is not set (run through ctest or with-postgres.sh)";
    const QString owner = QStringLiteral("owner@example.com");
    // Leaves the limits as roomyLimits gives them, for cases whose refusal does not depend on a
    // limit set here.
    const auto noChange = [](server::ServerLimits&) {};
    // The owner always comes from 127.0.0.9; attackers from 127.0.0.1 to .5.
    const auto ownerSignsUp = [&](Target& target) { ASSERT_EQ(target.signUp(9, owner).status, 200); };
    // The owner's address has made no failed try of its own, so a 200 here shows that the refusals
    // met by the other addresses do not lock the account for everybody.
    const auto ownerStillSignsIn = [&](Target& target) {
        const Reply reply = target.signIn(9, owner);
        EXPECT_EQ(reply.status, 200) << reply.body.constData();
    };
    // The rows capture the locals above by reference, which is fine as long as they run inside
    // this test.
    const Attack attacks[] = {
        { "made-up bearer tokens: 401 at once, no hash, charged to the address",
            [](server::ServerLimits& limits) {
                limits.requestsPerSecond = 0.001; // nothing refills during the test
                // Three requests empty the bucket of the address and the fourth meets 429.
                limits.requestBurst = 3;
            },
            [](Target& target) {
                for (int i = 0; i < 3; ++i) {
                    // The sign-in itself needs no token, but a bad one must end the request before
                    // the credentials are looked at. Otherwise the unknown account would answer
                    // 400 and cost a hash.
                    const Reply reply = send(target.port(), 1, QStringLiteral("/v1/auth/sign-in"),
                        json({ { "email", "x@example.com" }, { "password", password } }), madeUpToken(i));
                    EXPECT_EQ(reply.status, 401) << i;
                }
                // Were the bucket kept per token, this new token would have a full one and answer
                // 401. The 429 shows that an unknown token is charged to its address.
                return target.getDocument(1, madeUpToken(3)); // a fresh token, the same address
            },
            429, CloudError::resourceExhausted,
            [](Target& target) {
                EXPECT_EQ(target.hashes(), 0);
                EXPECT_EQ(target.getDocument(2, madeUpToken(4)).status, 401); // another address
            } },
        { "sign-ins from one address across many accounts",
            [](server::ServerLimits& limits) { limits.signInsPerMinute = 10; },
            [](Target& target) {
                // Every try names another account, so no account collects more than one failure.
                // Only the count of the address can refuse the eleventh.
                for (int i = 0; i < 10; ++i)
                    EXPECT_EQ(target.signIn(1, QStringLiteral("guess%1@example.com").arg(i)).errorCode(),
                        CloudError::userNotFound)
                        << i;
                return target.signIn(1, QStringLiteral("guess10@example.com"));
            },
            429, CloudError::tooManyRequests,
            [](Target& target) {
                EXPECT_EQ(target.signIn(2, QStringLiteral("guess@example.com")).errorCode(), CloudError::userNotFound);
            } },
        { "one account's password guessed from one address",
            [](server::ServerLimits& limits) { limits.signInsPerMinute = 100; },
            [&](Target& target) {
                ownerSignsUp(target);
                // Five failures stay far below the 100 sign-ins a minute allowed here, so the
                // refusal that follows comes from the failures on this account, not from the rate
                // of the address.
                for (int i = 0; i < 5; ++i)
                    EXPECT_EQ(target.signIn(1, owner, "guess!").errorCode(), CloudError::wrongPassword) << i;
                // The right password would answer 200 if it were checked at all, so a 429 proves
                // that the refusal comes before the check.
                return target.signIn(1, owner); // even the right password, from there
            },
            429, CloudError::tooManyRequests, ownerStillSignsIn },
        { "one account's password guessed from many addresses",
            [](server::ServerLimits& limits) { limits.signInsPerMinute = 100; },
            [&](Target& target) {
                ownerSignsUp(target);
                // Four addresses with five failures each put 20 on the account, while none of them
                // goes beyond the five that a single address was allowed in the case above.
                for (int client = 1; client <= 4; ++client) {
                    for (int i = 0; i < 5; ++i)
                        EXPECT_EQ(target.signIn(client, owner, "guess!").errorCode(), CloudError::wrongPassword);
                }
                // Under attack, a fifth address that has just failed waits before its next try.
                EXPECT_EQ(target.signIn(5, owner, "guess!").errorCode(), CloudError::wrongPassword);
                // One failure is now enough to make this address wait, where an address alone
                // against the account had five.
                return target.signIn(5, owner, "guess!!");
            },
            429, CloudError::tooManyRequests, ownerStillSignsIn },
        { "password reset mail for one victim, asked for again and again", noChange,
            [&](Target& target) {
                ownerSignsUp(target);
                // The addresses take turns as 1, 2, 3, 1 and so on, three requests each. With the
                // one from address 4 that makes ten for the same account.
                for (int i = 0; i < 9; ++i)
                    EXPECT_EQ(target.requestReset(1 + i % 3, owner).status, 200) << i;
                return target.requestReset(4, owner); // the same answer as ever: no mail tells
            },
            200, 0,
            [&](Target& target) {
                // Ten requests were answered with 200, yet only three left a row and only three
                // sent a mail. The limit per account works silently.
                EXPECT_EQ(Target::count("SELECT count(*) FROM password_resets"), 3);
                EXPECT_EQ(target.deliveredMail(3).size(), 3);
            } },
        { "password reset requests from one address",
            [](server::ServerLimits& limits) { limits.resetRequestsPerHour = 5; },
            [](Target& target) {
                // None of these accounts exists, and the answer is 200 all the same. The sixth
                // request is refused for the address, whichever account it names.
                for (int i = 0; i < 5; ++i)
                    EXPECT_EQ(target.requestReset(1, QStringLiteral("victim%1@example.com").arg(i)).status, 200) << i;
                return target.requestReset(1, QStringLiteral("victim5@example.com"));
            },
            429, CloudError::tooManyRequests,
            [](Target& target) { EXPECT_EQ(target.requestReset(2, QStringLiteral("v@example.com")).status, 200); } },
        { "made-up tokens on the reset page are refused before any hash", noChange,
            [](Target& target) {
                for (int i = 0; i < 3; ++i)
                    EXPECT_EQ(target.postResetPage(1, madeUpToken(i)).status, 400) << i;
                return target.postResetPage(1, madeUpToken(3));
            },
            400, 0, [](Target& target) { EXPECT_EQ(target.hashes(), 0); } },
        { "more hashes than slots and queue",
            [](server::ServerLimits& limits) {
                // With one slot and no queue, a second hash at the same time has nowhere to wait
                // and must be refused at once.
                limits.hashSlots = 1;
                limits.hashQueue = 0;
            },
            [](Target& target) {
                HeldHash held(target.hashSlots());
                Reply first;
                // Needs a thread of its own because send returns only with the answer, and that
                // cannot come while the hash is held.
                std::thread signUp([&] { first = target.signUp(1, QStringLiteral("first@example.com")); });
                // Without this wait the sign-in below might take the slot first. An EXPECT lets
                // the function go on to the join even on failure; a thread destroyed while
                // joinable would end the whole process.
                EXPECT_TRUE(held.waitEntered());
                const Reply refused = target.signIn(2, QStringLiteral("second@example.com"));
                // The release must come before the join, which would otherwise last until the hold
                // runs out. Only after the join may first be read, since the thread writes it.
                held.release();
                signUp.join();
                EXPECT_EQ(first.status, 200) << first.body.constData();
                // The hook points into held, which dies when this function returns, and the
                // sign-in in afterwards hashes again.
                target.hashSlots().setBeforeWork({});
                return refused;
            },
            429, CloudError::tooManyRequests,
            [](Target& target) {
                // Has to be read before the next sign-in, which starts a hash of its own.
                EXPECT_EQ(target.hashes(), 1); // the refused one never started
                EXPECT_EQ(target.signIn(3, QStringLiteral("first@example.com")).status, 200);
            } },
        { "unknown and known addresses cost the same hash", noChange,
            [&](Target& target) {
                ownerSignsUp(target);
                // The sign-up has already hashed once, so the wrong password is measured as a
                // difference. With the unknown address after it the total is 3: one each for the
                // sign-up, the wrong password and the unknown account.
                const int before = target.hashes();
                EXPECT_EQ(target.signIn(1, owner, "guess!").errorCode(), CloudError::wrongPassword);
                EXPECT_EQ(target.hashes() - before, 1);
                return target.signIn(1, QStringLiteral("nobody@example.com"), "guess!");
            },
            400, CloudError::userNotFound, [&](Target& target) { EXPECT_EQ(target.hashes(), 3); } },
        { "an address longer than mail allows", noChange,
            [](Target& target) {
                const QString domain = QStringLiteral("@example.com");
                // The domain part has 12 characters, so 242 letters make exactly 254, the longest
                // address accepted. The refused ones below have 243 letters and 255 in all.
                EXPECT_EQ(target.signUp(1, QString(254 - domain.size(), QLatin1Char('a')) + domain).status, 200);
                // Half a megabyte would overflow the database's index: it must never get there.
                const Reply huge = target.signUp(1, QString(500 * 1024, QLatin1Char('a')) + domain);
                EXPECT_EQ(huge.errorCode(), CloudError::invalidEmail);
                // The answer must not carry the database's complaint about its index. On failure
                // only the first 300 bytes are printed, in case the address comes back in the
                // body.
                EXPECT_FALSE(huge.body.contains("index")) << huge.body.left(300).constData();
                // Sign-in keeps the same bound as sign-up: the address is called invalid, not
                // unknown.
                EXPECT_EQ(target.signIn(1, QString(255 - domain.size(), QLatin1Char('a')) + domain).errorCode(),
                    CloudError::invalidEmail);
                return target.signUp(1, QString(255 - domain.size(), QLatin1Char('a')) + domain);
            },
            400, CloudError::invalidEmail, [](Target&) {} },
    };
    for (const Attack& attack : attacks) {
        SCOPED_TRACE(attack.name);
        // Starts from wide limits, so that only the one a case tightens can be what refuses it.
        server::ServerLimits limits = roomyLimits();
        attack.limits(limits);
        Target target(limits);
        const Reply refused = attack.run(target);
        EXPECT_EQ(refused.status, attack.status) << refused.body.constData();
        // The reset page does not answer with a JSON error, and neither does a 200, so rows with
        // code 0 are checked by status alone.
        if (attack.code) {
            EXPECT_EQ(refused.errorCode(), attack.code) << refused.body.constData();
        }
        attack.afterwards(target);
    }
}

} // namespace
