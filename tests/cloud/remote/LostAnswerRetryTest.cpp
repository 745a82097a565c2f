// Writes and function calls whose answer is lost on the way back: the client sends the same
// request again with the same idempotency key, and the server does the work once.
#include "cloud/remote/RemoteHttpClient.h"
#include "cloud/wire/WireJson.h"
#include "cloud/wire/WirePaths.h"
#include "common/AppConstants.h"
#include "services/RecordId.h"
#include "services/TeamData.h"
#include "services/UserData.h"
#include "support/cloud/CloudTestSupport.h"
#include "support/server/AnswerDroppingProxy.h"

#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

using namespace cloud;
using CloudTestSupport::failureOf;
using TestUtils::await;

namespace {

// Through the proxy to quibly-server on PostgreSQL, with retry pauses too short to wait for.
class LostAnswerRetryTest : public ::testing::Test {
protected:
    // The order matters: the proxy needs the server's port, and the client needs the proxy's
    // address. Skipping leaves the fixture's pointers null, which is harmless because GoogleTest
    // then does not run the test body.
    void SetUp() override
    {
        if (ServerTestSupport::databaseUrl().isEmpty())
            GTEST_SKIP() << "idempotency keys are kept on PostgreSQL only";
        m_server = std::make_unique<ServerTestSupport::TestServer>();
        m_proxy = std::make_unique<AnswerDroppingProxy>(m_server->port());
        ASSERT_TRUE(m_proxy->start());
        remote::RemoteOptions options;
        options.serverUrl = m_proxy->url();
        options.requestTimeout = std::chrono::milliseconds(TestUtils::generousWaitMs);
        // Two pauses allow two repeats after the first try, hence the three tries the tests count
        // on.
        options.lostAnswerRetryDelays = { std::chrono::milliseconds(1), std::chrono::milliseconds(1) };
        m_client = CloudServices::openRemote(options);
        m_user = await(m_client->auth().createUser("retry@example.com", "secret1"));
    }

    // A missing or non-integer field reads as -1, which no case expects, so a lost document cannot
    // pass for a right count.
    qint64 count()
    {
        const DocumentSnapshot snapshot = await(m_client->db().getDocument("counters", "c"));
        const Value* n = snapshot.field("n");
        return n && n->integer() ? *n->integer() : -1;
    }

    // Members are destroyed from the last to the first: the client goes before the proxy it talks
    // to, and the proxy before the server behind it.
    std::unique_ptr<ServerTestSupport::TestServer> m_server;
    std::unique_ptr<AnswerDroppingProxy> m_proxy;
    std::shared_ptr<CloudServices> m_client;
    AuthUser m_user;
};

TEST_F(LostAnswerRetryTest, aBatchWhoseAnswersAreLostIsSentAgainAndCountsOnce)
{
    // The counter is set once and not reset between the cases, so it should read 1, 2 and 3 after
    // them.
    await(m_client->db().setDocument("counters", "c", { { "n", qint64(0) } }));
    struct Case {
        const char* what;
        int lostAnswers;
        bool succeeds;
    };
    // Three tries in all: past them the client fails, yet the work is done.
    const std::vector<Case> cases = {
        { "one answer lost", 1, true },
        { "two answers lost", 2, true },
        { "every answer lost", 1000, false },
    };
    qint64 expected = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int droppedBefore = m_proxy->droppedAnswers();
        // 1000 is far more than the client will ever try, so in the last case no answer gets
        // through.
        m_proxy->dropNextAnswers(c.lostAnswers);
        FieldUpdates increment;
        // An increment shows a repeated run, as the count would rise by two. Writing a fixed value
        // twice would look the same as writing it once.
        increment.insert("n", FieldValue::increment(qint64(1)));
        if (c.succeeds) {
            EXPECT_NO_THROW(await(m_client->db().updateDocument("counters", "c", increment)));
        } else {
            const std::optional<CloudError> error
                = failureOf(m_client->db().updateDocument("counters", "c", increment));
            ASSERT_TRUE(error);
            EXPECT_EQ(error->code(), CloudError::unavailable);
        }
        // When a try gets through, exactly the requested number of answers was dropped before it.
        // When none does, only a lower bound holds: one per try, plus those to requests that Qt's
        // HTTP stack may send again by itself.
        if (c.succeeds)
            EXPECT_EQ(m_proxy->droppedAnswers() - droppedBefore, c.lostAnswers);
        else
            EXPECT_GE(m_proxy->droppedAnswers() - droppedBefore, 3);
        // Drops left over from the failing case must be cancelled before count() reads through the
        // same proxy, or that read would lose its answers too.
        m_proxy->dropNextAnswers(0);
        EXPECT_EQ(count(), ++expected);
    }
}

// Dissolving a team cannot be repeated with the same outcome, so a proper result after a lost
// answer must be the one kept from the first run.
TEST_F(LostAnswerRetryTest, aFunctionCallWhoseAnswerIsLostGetsTheResultOfItsOneRun)
{
    namespace Collection = AppConstants::FirestoreCollection;
    const QString teamId = newRecordId();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    UserData user(m_user.uid, "retry@example.com", now);
    user.teamId = teamId;
    user.teamRole = TeamRole::admin;
    // The team and the user's record refer to each other, so one batch stores both or neither.
    WriteBatch creation;
    creation.set(Collection::teams, teamId, TeamData::create(teamId, "Blue", m_user.uid, now).encode());
    creation.set(Collection::users, m_user.uid, user.encode());
    await(m_client->db().commit(creation));

    // Armed only after the team is stored, so that the answer lost is the function's and not the
    // commit's.
    m_proxy->dropNextAnswers(1);
    // Run twice, the second run would find no team (notFound).
    const Value result = await(m_client->functions().call("dissolveTeam", { { "teamId", teamId } }));
    // Without this check the test would also pass if no answer had been lost and nothing had been
    // sent again.
    EXPECT_EQ(m_proxy->droppedAnswers(), 1);
    ASSERT_TRUE(result.map());
    EXPECT_TRUE(result.map()->contains("periodEndDate"));
    EXPECT_FALSE(await(m_client->db().getDocument(Collection::teams, teamId)).exists);
}

// A server that gives every request the same answer (or none) and counts the requests.
class CannedServer final {
public:
    // `answer` empty: the connection is closed once the request is in, without a word.
    explicit CannedServer(QByteArray answer)
        : m_answer(std::move(answer))
    {
        // No port is given, so the system picks a free one and url() reads it back afterwards.
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                // A request may arrive in several pieces. Each connection has its own buffer, kept
                // alive by the lambda that captures it.
                auto request = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
                    request->append(socket->readAll());
                    const qsizetype headerEnd = request->indexOf("\r\n\r\n");
                    // The search runs on a lower-case copy because header names may come in any
                    // case. Lowering changes no byte positions, so the index also fits the
                    // original.
                    const qsizetype length = request->mid(request->toLower().indexOf("content-length:") + 15)
                                                 .split('\r')
                                                 .value(0)
                                                 .trimmed()
                                                 .toLongLong();
                    // Answering waits for the whole body. If the blank line starts at byte 100 and
                    // the body is the 13 bytes of {"writes":[]}, the request is complete at 100 +
                    // 4 + 13 = 117 bytes.
                    if (headerEnd < 0 || request->size() < headerEnd + 4 + length)
                        return;
                    ++requests;
                    // With an empty answer nothing is written and the client sees only the close.
                    // Otherwise disconnectFromHost still sends what is waiting before it closes.
                    socket->write(m_answer);
                    socket->disconnectFromHost();
                });
                // Deletion is deferred because the socket is still emitting its own signal at this
                // point.
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort())); }

    int requests = 0;

private:
    QByteArray m_answer;
    QTcpServer m_server;
};

QByteArray httpAnswer(int status, const QByteArray& body)
{
    // The exact Content-Length lets the client know that the body is complete, although the
    // connection closes right after it.
    return "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: application/json\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// An error answer in the server's own words.
QByteArray described(CloudError::Code code)
{
    // This JSON body is what sets the server's own error apart from a proxy's page with the same
    // status: a 503 described like this is asked for once, a 503 with HTML three times.
    const CloudError error(CloudError::databaseDomain, code, QStringLiteral("Said by the server."));
    return QJsonDocument(QJsonObject { { "error", wire::WireJson::fromError(error) } }).toJson(QJsonDocument::Compact);
}

// A retry needs both a repeatable request and an answer that leaves open whether the server did
// the work. An error the server describes itself is final, and so is a bare 500.
TEST(LostAnswerRetryPolicyTest, onlyALostAnswerToARepeatableRequestIsAskedForAgain)
{
    struct Case {
        const char* what;
        QByteArray answer;
        bool repeatable;
        int requests;
        int code; // 0: success
    };
    // A connection closed without a word may be tried once more by Qt's own HTTP stack, whatever
    // the method: for POSTs too, which only the idempotency key makes harmless.
    const int lostInTransit = -3;
    const std::vector<Case> cases = {
        { "success", httpAnswer(200, "{}"), true, 1, 0 },
        { "closed without an answer", QByteArray(), true, lostInTransit, CloudError::unavailable },
        { "a proxy's 502", httpAnswer(502, "<html>Bad Gateway</html>"), true, 3, CloudError::unavailable },
        { "a proxy's 503", httpAnswer(503, "<html>Unavailable</html>"), true, 3, CloudError::unavailable },
        { "a proxy's 504", httpAnswer(504, "<html>Timeout</html>"), true, 3, CloudError::deadlineExceeded },
        { "the server's own unavailable", httpAnswer(503, described(CloudError::unavailable)), true, 1,
            CloudError::unavailable },
        { "the server's own aborted", httpAnswer(409, described(CloudError::aborted)), true, 1, CloudError::aborted },
        { "a proxy's 500", httpAnswer(500, "<html>Error</html>"), true, 1, CloudError::internal },
        { "a proxy's 502 to a request without a key", httpAnswer(502, "<html>Bad Gateway</html>"), false, 1,
            CloudError::unavailable },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new server for each case starts the request count at zero.
        CannedServer server(c.answer);
        remote::RemoteHttpClient client(server.url(), std::chrono::milliseconds(TestUtils::generousWaitMs), {},
            { std::chrono::milliseconds(1), std::chrono::milliseconds(1) });
        remote::RemoteRequest request;
        request.path = wire::WirePaths::documentsWrite;
        request.body = R"({"writes":[]})";
        request.errorDomain = CloudError::databaseDomain;
        // The same 502 brings three requests with this set and a single one without it.
        request.repeatable = c.repeatable;
        if (c.code == 0) {
            EXPECT_EQ(await(client.send(request)), QByteArray("{}"));
        } else {
            const std::optional<CloudError> error = failureOf(client.send(request));
            ASSERT_TRUE(error);
            EXPECT_EQ(error->code(), c.code);
        }
        // The marker -3 is not a count to compare with. It selects the lower bound of three tries,
        // since Qt may add requests of its own.
        if (c.requests == lostInTransit)
            EXPECT_GE(server.requests, 3);
        else
            EXPECT_EQ(server.requests, c.requests);
    }
}

} // namespace
