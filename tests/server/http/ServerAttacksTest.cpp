// What a hostile client can do to quibly-server over real sockets, and what it gets: connections
// held open half-sent, slow headers and bodies, bodies sent past the rate limit, descriptors run
// out, unknown methods and paths, an account's listeners spread over sign-ins, files that are
// not images, and what one account or another site's page tries beyond its share.
#include "support/server/ServerTestSupport.h"

#include "cloud/CloudError.h"
#include "server/http/AccountCommand.h"
#include "server/store/PgFileStore.h"
#include "support/TestUtils.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>
#include <QThread>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <vector>

using cloud::CloudError;
using namespace ServerTestSupport;
using namespace std::chrono_literals;
using ServerTestClient::Listener;

namespace {

constexpr int generousMs = TestUtils::generousWaitMs;

// An HTTP answer as it came over the wire.
struct Answer {
    int status = 0; // 0: none came
    QByteArray head;
    QByteArray body;

    QByteArray header(const QByteArray& name) const
    {
        for (const QByteArray& line : head.split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
                return line.mid(colon + 1).trimmed();
        }
        return {};
    }
};

// A client that sends whatever bytes it likes, from a loopback address of its choice (each
// 127.x.y.z is an address of its own to the server).
class RawClient {
public:
    explicit RawClient(quint16 port, const QString& from = QStringLiteral("127.0.0.1"))
    {
        m_socket.bind(QHostAddress(from));
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        m_socket.waitForConnected(generousMs);
    }

    void send(const QByteArray& bytes)
    {
        m_socket.write(bytes);
        m_socket.waitForBytesWritten(generousMs);
    }

    // True once the server has closed the connection; false when it is still open after `ms`.
    bool closedWithin(int ms)
    {
        QElapsedTimer timer;
        timer.start();
        while (m_socket.state() == QAbstractSocket::ConnectedState && timer.elapsed() < ms) {
            m_socket.waitForReadyRead(50);
            m_received += m_socket.readAll();
        }
        return m_socket.state() != QAbstractSocket::ConnectedState;
    }

    // The server's answer (read until the body is complete), or status 0 when none comes in time.
    Answer answer()
    {
        QElapsedTimer timer;
        timer.start();
        Answer answer;
        while (timer.elapsed() < generousMs) {
            const qsizetype end = m_received.indexOf("\r\n\r\n");
            if (end >= 0) {
                answer.head = m_received.left(end);
                answer.status = answer.head.mid(9, 3).toInt();
                const qsizetype length = answer.header("Content-Length").toLongLong();
                if (m_received.size() >= end + 4 + length) {
                    answer.body = m_received.mid(end + 4, length);
                    m_received.remove(0, end + 4 + length); // the next answer starts here
                    return answer;
                }
            }
            if (m_socket.state() != QAbstractSocket::ConnectedState && m_socket.bytesAvailable() == 0)
                break;
            m_socket.waitForReadyRead(50);
            m_received += m_socket.readAll();
        }
        answer.status = 0;
        return answer;
    }

private:
    QTcpSocket m_socket;
    QByteArray m_received;
};

QByteArray requestHead(const QByteArray& method, const QByteArray& target, const QByteArray& extra = {})
{
    return method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n";
}

// An answer of the server to a plain client at another address: it still serves.
int statusForAnotherClient(quint16 port)
{
    RawClient client(port, QStringLiteral("127.0.0.9"));
    client.send(requestHead("GET", "/v1/auth/session", "Connection: close\r\n"));
    return client.answer().status;
}

// The header deadline of the attacks that hold connections to fill a limit: held connections
// must outlast the attack however slowly a loaded machine runs it, and only the limit may close
// the one over it.
constexpr std::chrono::hours heldForGood { 1 };

struct Attack {
    const char* name;
    std::function<void(server::ServerLimits&)> limit;
    // Runs the attack on the server's port; true when the server held out as it should.
    std::function<bool(quint16 port)> heldOut;
};

TEST(ServerAttacksTest, connectionsThatHoldTheServerAreCutOff)
{
    const Attack attacks[] = {
        { "half-sent requests from one address, over its connection limit",
            [](server::ServerLimits& limits) {
                limits.maxConnectionsPerAddress = 5;
                limits.headerTimeout = heldForGood;
            },
            [](quint16 port) {
                std::vector<std::unique_ptr<RawClient>> held;
                for (int i = 0; i < 5; ++i) {
                    held.push_back(std::make_unique<RawClient>(port, QStringLiteral("127.0.0.2")));
                    held.back()->send("GET /v1/auth/session HTTP/1.1\r\nHost: 127");
                }
                RawClient over(port, QStringLiteral("127.0.0.2"));
                over.send("GET /v1/auth/session HTTP/1.1\r\nHost: 127");
                return over.closedWithin(generousMs) && !held.front()->closedWithin(100)
                    && statusForAnotherClient(port) == 401;
            } },
        { "connections over the instance's limit",
            [](server::ServerLimits& limits) {
                limits.maxConnections = 3;
                limits.headerTimeout = heldForGood;
            },
            [](quint16 port) {
                std::vector<std::unique_ptr<RawClient>> held;
                for (int i = 0; i < 3; ++i)
                    held.push_back(std::make_unique<RawClient>(port, QStringLiteral("127.0.0.%1").arg(2 + i)));
                RawClient over(port, QStringLiteral("127.0.0.6"));
                if (!over.closedWithin(generousMs))
                    return false;
                // A place that frees up serves the next client.
                held.pop_back();
                return TestUtils::waitUntil([port] { return statusForAnotherClient(port) == 401; });
            } },
        { "a header that trickles in past its deadline",
            [](server::ServerLimits& limits) { limits.headerTimeout = 300ms; },
            [](quint16 port) {
                RawClient client(port);
                const QByteArray head = requestHead("GET", "/v1/auth/session") + QByteArray(8000, 'x');
                // A byte now and then: each arrives well within the deadline, the whole never does.
                for (char byte : head) {
                    client.send(QByteArray(1, byte));
                    if (client.closedWithin(50))
                        return true;
                }
                return false;
            } },
        { "a new connection that sends nothing", [](server::ServerLimits& limits) { limits.headerTimeout = 300ms; },
            [](quint16 port) { return RawClient(port).closedWithin(generousMs); } },
        { "a body that stops short of its declared length",
            [](server::ServerLimits& limits) { limits.bodyTimeout = 300ms; },
            [](quint16 port) {
                RawClient client(port);
                client.send(requestHead("POST", "/v1/auth/sign-in", "Content-Length: 100\r\n") + "{\"email\":");
                return client.closedWithin(generousMs);
            } },
        { "a body sent by a client over its request rate",
            [](server::ServerLimits& limits) {
                limits.requestsPerSecond = 0.01; // nothing refills during the test
                limits.requestBurst = 1;
            },
            [](quint16 port) {
                RawClient client(port);
                client.send(requestHead("GET", "/v1/auth/session"));
                if (client.answer().status != 401)
                    return false;
                // The header alone: the answer comes without the server waiting for the body.
                client.send(requestHead("POST", "/v1/documents/get", "Content-Length: 1000000\r\n"));
                return client.answer().status == 429;
            } },
    };
    for (const Attack& attack : attacks) {
        SCOPED_TRACE(attack.name);
        server::ServerLimits limits = roomyLimits();
        attack.limit(limits);
        TestServer server(limits);
        EXPECT_TRUE(attack.heldOut(server.port()));
    }
}

// Every descriptor below a lowered limit is taken while the server has a connection to accept.
class DescriptorsRunOut {
public:
    DescriptorsRunOut()
    {
        getrlimit(RLIMIT_NOFILE, &m_saved);
        int highest = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
            highest = std::max(highest, std::stoi(entry.path().filename().string()));
        rlimit lowered = m_saved;
        lowered.rlim_cur = rlim_t(highest + 1);
        setrlimit(RLIMIT_NOFILE, &lowered);
        for (int fd = ::open("/dev/null", O_RDONLY); fd >= 0; fd = ::open("/dev/null", O_RDONLY))
            m_fillers.push_back(fd);
    }

    ~DescriptorsRunOut()
    {
        for (int fd : m_fillers)
            ::close(fd);
        setrlimit(RLIMIT_NOFILE, &m_saved);
    }

private:
    rlimit m_saved {};
    std::vector<int> m_fillers;
};

TEST(ServerAttacksTest, acceptingPausesWhileDescriptorsRunOutAndResumesAfter)
{
    TestServer server;
    // Made before the descriptors run out; connecting needs none.
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(client, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(server.port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    {
        DescriptorsRunOut exhausted;
        ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_TRUE(TestUtils::waitUntil([&] { return server.instance().acceptFailures() > 0; }));
        // Spinning fails thousands of times a second; pausing, a handful of times.
        const int before = server.instance().acceptFailures();
        QThread::msleep(1000);
        EXPECT_LE(server.instance().acceptFailures() - before, 25);
    }
    const QByteArray request = requestHead("GET", "/v1/auth/session", "Connection: close\r\n");
    ASSERT_EQ(::write(client, request.constData(), size_t(request.size())), request.size());
    char head[12] = {};
    timeval timeout { generousMs / 1000, 0 };
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    EXPECT_EQ(::recv(client, head, sizeof head, MSG_WAITALL), ssize_t(sizeof head));
    EXPECT_EQ(QByteArray(head, sizeof head), "HTTP/1.1 401");
    ::close(client);
}

TEST(ServerAttacksTest, requestsNoRouteServesAreAnsweredPlainly)
{
    TestServer server;
    const QString token = server.signUp("routes@example.com");
    struct Case {
        const char* method;
        const char* target;
        int status;
        const char* allow;
    };
    const Case cases[] = {
        { "DELETE", "/v1/documents/get", 405, "POST" },
        { "GET", "/v1/files/url", 405, "POST" },
        { "POST", "/v1/files/team_logos/T.jpg", 405, "DELETE, GET, PUT" },
        { "PUT", "/reset", 405, "GET, POST" },
        { "POST", "/v1/auth/session", 405, "GET" },
        { "BREW", "/v1/auth/sign-in", 405, "POST" },
        { "POST", "/v1/auth/no-such-thing", 404, "" },
        { "GET", "/v1/auth/", 404, "" },
        { "POST", "/v1/documents/nothing", 404, "" },
        { "GET", "/", 404, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.target);
        RawClient client(server.port());
        client.send(requestHead(c.method, c.target,
                        "Authorization: Bearer " + token.toUtf8() + "\r\nContent-Length: 2\r\nConnection: close\r\n")
            + "{}");
        const Answer answer = client.answer();
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.header("Allow"), QByteArray(c.allow));
        EXPECT_EQ(answer.header("X-Content-Type-Options"), "nosniff");
        EXPECT_FALSE(answer.body.contains("v1/")) << answer.body.constData(); // nothing echoed
    }
}

// The type of the listener's next message; "none" when none comes.
QString nextType(Listener& listener)
{
    const std::optional<QJsonObject> message = listener.next();
    return message ? (*message)["type"].toString() : QStringLiteral("none");
}

QJsonObject subscription(const QString& id)
{
    return { { "type", "subscribe" }, { "id", id }, { "kind", "document" }, { "collection", "teams" },
        { "docId", id } };
}

TEST(ServerAttacksTest, anAccountsListenersAreCountedOverAllItsSignIns)
{
    server::ServerLimits limits = roomyLimits();
    limits.maxSocketsPerClient = 2;
    limits.maxSubscriptionsPerAccount = 3;
    TestServer server(limits);
    const QString first = server.signUp("many@example.com");
    const QJsonObject credentials { { "email", "many@example.com" }, { "password", "secret1" } };
    const QString second = server.post("/v1/auth/sign-in", credentials).json()["token"].toString();
    const QString third = server.post("/v1/auth/sign-in", credentials).json()["token"].toString();
    const QString other = server.signUp("other@example.com");

    Listener a(server.port(), first);
    Listener b(server.port(), second);
    ASSERT_TRUE(a.isOpen() && b.isOpen());
    EXPECT_EQ(ServerTestClient::upgradeStatus(server.port(), third), 429);
    EXPECT_EQ(ServerTestClient::upgradeStatus(server.port(), other), 101); // another account's own count

    for (const QString id : { "s1", "s2" }) {
        a.send(subscription(id));
        ASSERT_EQ(nextType(a), "snapshot");
    }
    b.send(subscription("s3"));
    ASSERT_EQ(nextType(b), "snapshot");
    b.send(subscription("s4"));
    const std::optional<QJsonObject> refused = b.next();
    ASSERT_TRUE(refused);
    EXPECT_EQ((*refused)["type"].toString(), "error");
    EXPECT_EQ((*refused)["id"].toString(), "s4");
    EXPECT_EQ((*refused)["error"].toObject()["code"].toInt(), CloudError::resourceExhausted);

    // The refusal leaves the connection usable, and an ended subscription frees its place.
    a.send({ { "type", "unsubscribe" }, { "id", "s1" } });
    a.send({ { "type", "ping" } });
    ASSERT_EQ(nextType(a), "pong"); // the unsubscribe, read before it, is done
    b.send({ { "type", "ping" } });
    EXPECT_EQ(nextType(b), "pong");
    b.send(subscription("s4"));
    const std::optional<QJsonObject> admitted = b.next();
    ASSERT_TRUE(admitted);
    EXPECT_EQ((*admitted)["type"].toString(), "snapshot");
}

TEST(ServerAttacksTest, filesAreServedOnlyAsTheImagesTheirBytesShow)
{
    TestServer server;
    const QString token = server.signUp("logo@example.com");
    const QByteArray png = QByteArray("\x89PNG\r\n\x1A\n", 8) + "rest of the image";
    const QByteArray html = "<html><script>alert(document.cookie)</script></html>";
    struct Upload {
        const char* name;
        QByteArray bytes;
        QString declared;
        int status;
        QString served; // empty: nothing stored
    };
    const Upload uploads[] = {
        { "HTML declared as HTML", html, "text/html", 400, {} },
        { "HTML declared as a JPEG", html, "image/jpeg", 400, {} },
        { "a PNG declared as HTML", png, "text/html", 200, "image/png" },
        { "a JPEG without a declared type", QByteArray("\xFF\xD8\xFF\xE0 jfif", 9), "", 200, "image/jpeg" },
    };
    for (const Upload& upload : uploads) {
        SCOPED_TRACE(upload.name);
        const auto put = ServerTestClient::request(
            server.port(), "PUT", "/v1/files/team_logos/T.jpg", upload.bytes, token, upload.declared);
        EXPECT_EQ(put.status, upload.status) << put.body.constData();
        if (upload.served.isEmpty())
            continue;
        const auto get = ServerTestClient::request(server.port(), "GET", "/v1/files/team_logos/T.jpg", {}, token);
        EXPECT_EQ(get.contentType, upload.served);
        EXPECT_EQ(get.body, upload.bytes);
    }

    // What was stored before uploads were checked goes out as bytes a browser will not render.
    if (databaseUrl().isEmpty())
        GTEST_SKIP() << "the stored file is written straight into PostgreSQL";
    server::PgConnection connection(databaseUrl().toStdString());
    server::PgFileStore(connection).put("team_logos/old.jpg", html, "text/html");
    RawClient client(server.port());
    client.send(requestHead("GET", "/v1/files/team_logos/old.jpg",
        "Authorization: Bearer " + token.toUtf8() + "\r\nConnection: close\r\n"));
    const Answer answer = client.answer();
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(answer.header("X-Content-Type-Options"), "nosniff");
}

} // namespace

namespace {

QString signIn(const TestServer& server, const QString& email)
{
    return server
        .post(QStringLiteral("/v1/auth/sign-in"),
            { { QStringLiteral("email"), email }, { QStringLiteral("password"), QStringLiteral("secret1") } })
        .json()
        .value(QStringLiteral("token"))
        .toString();
}

int sessionStatus(const TestServer& server, const QString& token)
{
    return ServerTestClient::request(
        server.port(), QStringLiteral("GET"), QStringLiteral("/v1/auth/session"), {}, token)
        .status;
}

// Writes one "feedbacks" document of the account with a text of `length` characters; the status.
int sendFeedback(const TestServer& server, const QString& token, const QString& uid, const QString& id, int length)
{
    const QJsonObject data { { "userId", QJsonObject { { "string", uid } } },
        { "text", QJsonObject { { "string", QString(length, QLatin1Char('x')) } } } };
    return server.post("/v1/documents/write", batch({ setWrite("feedbacks", id, data) }), token).status;
}

// Signs up; the token and the uid.
std::pair<QString, QString> signUpAccount(const TestServer& server, const QString& email)
{
    const QJsonObject answer
        = server.post("/v1/auth/sign-up", { { "email", email }, { "password", "secret1" } }).json();
    return { answer["token"].toString(), answer["user"].toObject()["uid"].toString() };
}

struct AccountAttack {
    const char* name;
    std::function<void(server::ServerLimits&)> limit;
    // Runs the attack; true when the server refused it as it should.
    std::function<bool(const TestServer& server)> refused;
};

} // namespace

// One account with many sign-ins, and another site's page in a visitor's browser, each against
// the server on its production store.
TEST(ServerAttacksTest, whatOneAccountOrAnotherSiteTriesBeyondItsShareIsRefused)
{
    if (databaseUrl().isEmpty())
        GTEST_SKIP() << "sessions and their notices live in PostgreSQL";
    const AccountAttack attacks[] = {
        { "more sign-ins for more requests: every session of an account draws on one bucket",
            [](server::ServerLimits& limits) {
                limits.requestsPerSecond = 0.001;
                limits.requestBurst = 12;
            },
            [](const TestServer& server) {
                QStringList tokens { server.signUp("many@example.com") };
                while (tokens.size() < 5)
                    tokens.append(signIn(server, "many@example.com"));
                int refused = 0;
                for (int round = 0; round < 3; ++round) {
                    for (const QString& token : tokens)
                        refused += sessionStatus(server, token) == 429 ? 1 : 0;
                }
                return refused == 3; // 15 asked, 12 in the account's bucket
            } },
        { "sign-ins piled up: the oldest session ends beyond the account's bound",
            [](server::ServerLimits& limits) { limits.maxSessionsPerAccount = 2; },
            [](const TestServer& server) {
                const QString oldest = server.signUp("piles@example.com");
                const QString second = signIn(server, "piles@example.com");
                const QString newest = signIn(server, "piles@example.com");
                return sessionStatus(server, oldest) == 401 && sessionStatus(server, second) == 200
                    && sessionStatus(server, newest) == 200;
            } },
        { "a sign-up sent as plain text, as another site's page can without asking", {},
            [](const TestServer& server) {
                const QByteArray body = R"({"email": "csrf@example.com", "password": "secret1"})";
                const int status = ServerTestClient::request(server.port(), QStringLiteral("POST"),
                    QStringLiteral("/v1/auth/sign-up"), body, {}, QStringLiteral("text/plain"))
                                       .status;
                return status == 415 && signIn(server, "csrf@example.com").isEmpty();
            } },
        { "the reset page's form posted from another site", {},
            [](const TestServer& server) {
                RawClient client(server.port());
                const QByteArray form = "token=abc&password=secret22&confirm=secret22";
                client.send(requestHead("POST", "/reset",
                                "Origin: https://evil.example\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                                "Content-Length: "
                                    + QByteArray::number(form.size()) + "\r\nConnection: close\r\n")
                    + form);
                return client.answer().status == 403;
            } },
        { "feedback without end: one account's feedbacks a day are bounded",
            [](server::ServerLimits& limits) { limits.feedbacksPerAccountPerDay = 2; },
            [](const TestServer& server) {
                const auto [token, uid] = signUpAccount(server, "talker@example.com");
                const int first = sendFeedback(server, token, uid, "F1", 10);
                const int second = sendFeedback(server, token, uid, "F2", 10);
                return first == 200 && second == 200 && sendFeedback(server, token, uid, "F3", 10) == 429;
            } },
        { "feedback that fills the store: the bytes one account's feedback holds are bounded",
            [](server::ServerLimits& limits) { limits.maxAccountBytes = 4096; },
            [](const TestServer& server) {
                const auto [token, uid] = signUpAccount(server, "filler@example.com");
                return sendFeedback(server, token, uid, "F1", 3000) == 200
                    && sendFeedback(server, token, uid, "F2", 3000) == 429;
            } },
        { "a disabled account's open listener keeps hearing its team", {},
            [](const TestServer& server) {
                const QString token = server.signUp("disabled@example.com");
                Listener listener(server.port(), token);
                listener.send(subscription("T1"));
                if (nextType(listener) != "snapshot")
                    return false;
                std::FILE* out = std::tmpfile();
                const int exitCode = server::AccountCommand::run(
                    { true, QStringLiteral("disabled@example.com") }, databaseUrl().toStdString(), out);
                std::fclose(out);
                const std::optional<QJsonObject> ended = listener.next(generousMs);
                return exitCode == 0 && ended && (*ended)["type"].toString() == "error"
                    && (*ended)["error"].toObject()["code"].toInt() == CloudError::unauthenticated;
            } },
        { "a listener whose session's time is up keeps listening", {},
            [](const TestServer& server) {
                const QString token = server.signUp("expired@example.com");
                Listener listener(server.port(), token);
                listener.send(subscription("T1"));
                if (nextType(listener) != "snapshot")
                    return false;
                pqxx::connection connection(databaseUrl().toStdString());
                pqxx::nontransaction(connection).exec("UPDATE sessions SET expires_ms = 0");
                const std::optional<QJsonObject> ended = listener.next(generousMs);
                return ended && (*ended)["type"].toString() == "error"
                    && (*ended)["error"].toObject()["code"].toInt() == CloudError::unauthenticated;
            } },
    };
    for (const AccountAttack& attack : attacks) {
        SCOPED_TRACE(attack.name);
        server::ServerLimits limits = roomyLimits();
        if (attack.limit)
            attack.limit(limits);
        TestServer server(limits);
        EXPECT_TRUE(attack.refused(server)) << attack.name;
    }
}
