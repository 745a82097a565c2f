// quibly-server over HTTP: sessions, documents, functions and files through the real transport,
// and the error answers and limits a client sees.
#include "support/TestUtils.h"
#include "support/server/ServerTestSupport.h"

#include "cloud/BackendNames.h"
#include "cloud/CloudError.h"
#include "cloud/wire/WireJson.h"
#include "common/AppConstants.h"
#include "server/http/ApiErrors.h"
#include "server/http/ApiHandler.h"
#include "server/http/RateLimiter.h"
#include "services/RecordId.h"
#include "services/TeamData.h"
#include "services/UserData.h"

#include <QJsonDocument>

#include <QLoggingCategory>

#include <gtest/gtest.h>

#include <mutex>

using cloud::CloudError;
using namespace ServerTestSupport;
using ServerTestClient::Reply;

namespace {

// Functions: the domain names are static objects of another library, not ready during static
// initialization of this file.
QString database()
{
    return CloudError::databaseDomain;
}
QString storage()
{
    return CloudError::storageDomain;
}

QJsonObject credentials(const QString& email, const QString& password)
{
    return { { "email", email }, { "password", password } };
}

QJsonObject key(const QString& collection, const QString& id)
{
    return { { "collection", collection }, { "id", id } };
}

// GoogleTest builds a new fixture for each test, so every test here starts its own server and no
// session or rate count carries over.
class ServerHttpTest : public ::testing::Test {
protected:
    TestServer m_server;
};

TEST_F(ServerHttpTest, sessionsFollowSignUpSignInAndSignOut)
{
    // The capitals are there on purpose: the account keeps the address as it was typed, and the
    // sign-in below finds it in small letters.
    const Reply signUp = m_server.post("/v1/auth/sign-up", credentials("Ann@Example.com", "secret1"));
    ASSERT_EQ(signUp.status, 200) << signUp.body.constData();
    const QString uid = signUp.json()["user"].toObject()["uid"].toString();
    const QString first = signUp.json()["token"].toString();
    EXPECT_FALSE(uid.isEmpty());
    EXPECT_EQ(signUp.json()["user"].toObject()["email"].toString(), "Ann@Example.com");

    // The token alone must lead back to the account, as the request names no user.
    const Reply session = ServerTestClient::request(m_server.port(), "GET", "/v1/auth/session", {}, first);
    EXPECT_EQ(session.json()["user"].toObject()["uid"].toString(), uid);

    const Reply signIn = m_server.post("/v1/auth/sign-in", credentials("ann@example.com", "secret1"));
    ASSERT_EQ(signIn.status, 200);
    const QString second = signIn.json()["token"].toString();
    // A second sign-in opens a session of its own. If it handed out the first token again, the
    // sign-out below would end both.
    EXPECT_NE(second, first);

    EXPECT_EQ(
        ServerTestClient::request(m_server.port(), "POST", "/v1/auth/sign-out", {}, first).status, 200); // no body
    const Reply ended = ServerTestClient::request(m_server.port(), "GET", "/v1/auth/session", {}, first);
    EXPECT_EQ(ended.status, 401);
    EXPECT_EQ(ended.errorDomain(), CloudError::authDomain);
    // The other session of the account lives on.
    EXPECT_EQ(ServerTestClient::request(m_server.port(), "GET", "/v1/auth/session", {}, second).status, 200);
}

TEST_F(ServerHttpTest, authFailuresKeepTheirCodes)
{
    // Gives the table an account to collide with on sign-up and to miss the password of on
    // sign-in.
    m_server.signUp("bob@example.com");
    struct Case {
        const char* path;
        QJsonObject body;
        int code;
        int status;
    };
    // The first five are mistakes of the user and answer 400 with a code the client can act on.
    // The sixth leaves out the password field and gets the general 500. The last asks for a reset
    // mail from a server that this fixture gives no mail settings, and it too ends in
    // internalError.
    const Case cases[] = {
        { "/v1/auth/sign-up", credentials("bob@example.com", "secret1"), CloudError::emailAlreadyInUse, 400 },
        { "/v1/auth/sign-up", credentials("not-an-address", "secret1"), CloudError::invalidEmail, 400 },
        { "/v1/auth/sign-up", credentials("new@example.com", "123"), CloudError::weakPassword, 400 },
        { "/v1/auth/sign-in", credentials("bob@example.com", "wrong!!"), CloudError::wrongPassword, 400 },
        { "/v1/auth/sign-in", credentials("nobody@example.com", "secret1"), CloudError::userNotFound, 400 },
        { "/v1/auth/sign-in", QJsonObject { { "email", "bob@example.com" } }, CloudError::internalError, 500 },
        { "/v1/auth/password-reset", QJsonObject { { "email", "bob@example.com" } }, CloudError::internalError, 500 },
    };
    for (const Case& c : cases) {
        const Reply reply = m_server.post(c.path, c.body);
        EXPECT_EQ(reply.status, c.status) << c.path << " " << reply.body.constData();
        // Even the 500 answers stay in the auth domain, so a client can read the code without
        // looking at the path it called.
        EXPECT_EQ(reply.errorDomain(), CloudError::authDomain) << c.path;
        EXPECT_EQ(reply.errorCode(), c.code) << c.path << " " << reply.body.constData();
    }
}

TEST_F(ServerHttpTest, documentsAreWrittenReadAndQueriedWithTheirTypes)
{
    const QString token = m_server.signUp("docs@example.com");
    // Every value carries its type as a tag. The count is 2 to the power of 53 plus 1, the first
    // whole number a double cannot hold, and travels as text so that JSON numbers cannot round it.
    const QJsonObject data { { "name", QJsonObject { { "string", "Team A" } } },
        { "count", QJsonObject { { "int", "9007199254740993" } } }, { "ratio", QJsonObject { { "double", 1.0 } } },
        { "since", QJsonObject { { "timestamp", qint64(1765974000123) } } } };
    ASSERT_EQ(
        m_server
            .post("/v1/documents/write", batch({ setWrite("teams", "T1", data), setWrite("teams", "T2", data) }), token)
            .status,
        200);

    // One update with three kinds of change: a sum, a union into a field that does not exist yet,
    // and a removal. The name is not mentioned and has to survive, as the query below relies on
    // it.
    const QJsonObject update { { "kind", "update" }, { "collection", "teams" }, { "id", "T1" },
        { "updates",
            QJsonObject { { "count", QJsonObject { { "increment", QJsonObject { { "int", "2" } } } } },
                { "memberIds", QJsonObject { { "arrayUnion", QJsonArray { QJsonObject { { "string", "u1" } } } } } },
                { "ratio", QJsonObject { { "delete", true } } } } } };
    ASSERT_EQ(m_server.post("/v1/documents/write", batch({ update }), token).status, 200);

    const QJsonObject document
        = m_server.post("/v1/documents/get", key("teams", "T1"), token).json()["document"].toObject();
    EXPECT_TRUE(document["exists"].toBool());
    const QJsonObject fields = document["data"].toObject();
    // 9007199254740993 plus 2. Arithmetic in doubles could not give this odd number, so the sum
    // must have been done in whole numbers.
    EXPECT_EQ(fields["count"].toObject()["int"].toString(), "9007199254740995");
    EXPECT_EQ(fields["since"].toObject()["timestamp"].toInteger(), 1765974000123);
    EXPECT_FALSE(fields.contains("ratio"));
    // The union on the missing field has created the array with its one element.
    EXPECT_EQ(fields["memberIds"], (QJsonObject { { "array", QJsonArray { QJsonObject { { "string", "u1" } } } } }));

    // The filter takes its value bare, without the type tag that stored data needs.
    const QJsonObject query { { "collection", "teams" },
        { "filters", QJsonArray { QJsonObject { { "field", "name" }, { "value", "Team A" } } } } };
    const QJsonArray found = m_server.post("/v1/documents/query", query, token).json()["documents"].toArray();
    ASSERT_EQ(found.size(), 2);
    // The order is part of the expectation: T1 comes before T2 although it was changed last.
    EXPECT_EQ(found[0].toObject()["id"].toString(), "T1");
    EXPECT_EQ(found[1].toObject()["id"].toString(), "T2");

    const QJsonObject remove { { "kind", "remove" }, { "collection", "teams" }, { "id", "T1" } };
    ASSERT_EQ(m_server.post("/v1/documents/write", batch({ remove }), token).status, 200);
    const QJsonObject gone
        = m_server.post("/v1/documents/get", key("teams", "T1"), token).json()["document"].toObject();
    // A document that is gone is not an error for the reader: the answer still holds a document,
    // marked as not existing and with empty data.
    EXPECT_FALSE(gone["exists"].toBool());
    EXPECT_EQ(gone["data"].toObject(), QJsonObject());
}

TEST_F(ServerHttpTest, aFailingWriteLeavesTheWholeBatchUnwritten)
{
    const QString token = m_server.signUp("batch@example.com");
    const QJsonObject missingUpdate { { "kind", "update" }, { "collection", "teams" }, { "id", "missing" },
        { "updates", QJsonObject { { "name", QJsonObject { { "string", "x" } } } } } };
    // The good write stands first on purpose. It has been accepted by the time the update of a
    // missing document fails, so finding no T1 afterwards shows that the batch is all or nothing.
    const Reply reply = m_server.post("/v1/documents/write",
        batch({ setWrite("teams", "T1", { { "name", QJsonObject { { "string", "A" } } } }), missingUpdate }), token);
    EXPECT_EQ(reply.status, 404);
    EXPECT_EQ(reply.errorDomain(), database());
    EXPECT_EQ(reply.errorCode(), CloudError::notFound);
    EXPECT_FALSE(
        m_server.post("/v1/documents/get", key("teams", "T1"), token).json()["document"].toObject()["exists"].toBool());
}

TEST_F(ServerHttpTest, requestErrorsAnswerInTheEndpointsDomain)
{
    const QString token = m_server.signUp("errors@example.com");
    struct Case {
        const char* method;
        const char* path;
        QByteArray body;
        QString token;
        int status;
        QString domain;
        int code;
    };
    // The bodies are raw text because several must be malformed. A request without a token is 403,
    // one with an unknown token 401. In the last two rows the path is percent-encoded: dots
    // written as %2E%2E must be caught as a parent directory, and a slash written as %2F does not
    // pass for a separator.
    const Case cases[] = {
        { "POST", "/v1/documents/get", "not json", token, 400, database(), CloudError::invalidArgument },
        { "POST", "/v1/documents/get", R"({"collection": "teams"})", token, 400, database(),
            CloudError::invalidArgument },
        { "POST", "/v1/documents/write",
            R"({"writes": [{"kind": "set", "collection": "t", "id": "1", "data": {"n": 1}}]})", token, 400, database(),
            CloudError::invalidArgument }, // an untagged value
        { "POST", "/v1/documents/get", R"({"collection": "teams", "id": "T1"})", {}, 403, database(),
            CloudError::permissionDenied },
        { "POST", "/v1/documents/get", R"({"collection": "teams", "id": "T1"})", "no-such-session", 401, database(),
            CloudError::unauthenticated },
        { "POST", "/v1/documents/nothing", "{}", token, 404, database(), CloudError::notFound },
        { "GET", "/v1/documents/get", {}, token, 405, database(), CloudError::unimplemented },
        { "POST", "/v1/functions/call", R"({"name": "dissolveTeam", "data": {}})", token, 400,
            CloudError::functionsDomain, CloudError::invalidArgument },
        { "POST", "/v1/functions/call", R"({"name": "noSuchFunction", "data": {}})", token, 404,
            CloudError::functionsDomain, CloudError::notFound },
        { "POST", "/v1/functions/call", R"({"name": "dissolveTeam", "data": {"teamId": 5}})", token, 400,
            CloudError::functionsDomain, CloudError::invalidArgument }, // malformed in the functions domain too
        { "POST", "/v1/files/url", R"({"path": "../etc/passwd"})", token, 400, storage(), CloudError::invalidArgument },
        { "GET", "/v1/files/team_logos/%2E%2E/x.jpg", {}, token, 400, storage(), CloudError::invalidArgument },
        { "GET", "/v1/files/team_logos%2Fx.jpg", {}, token, 400, storage(), CloudError::invalidArgument },
    };
    for (const Case& c : cases) {
        const Reply reply = ServerTestClient::request(m_server.port(), c.method, c.path, c.body, c.token);
        EXPECT_EQ(reply.status, c.status) << c.path << " " << c.body.constData() << " -> " << reply.body.constData();
        // The domain follows the first part of the path even when the endpoint does not exist, as
        // with /v1/documents/nothing.
        EXPECT_EQ(reply.errorDomain(), c.domain) << c.path << " " << c.body.constData();
        EXPECT_EQ(reply.errorCode(), c.code) << c.path << " " << c.body.constData();
        EXPECT_FALSE(reply.error()["message"].toString().isEmpty());
    }
}

// Texts that are not valid UTF-16 are the client's mistake, refused before any store sees them
// (PostgreSQL would fail on them with its own error text), on every endpoint that takes a name.
TEST_F(ServerHttpTest, textsThatAreNotUnicodeAreRefusedInPlainWords)
{
    // A valid session, so that the refusals below can only be about the text.
    const QString token = m_server.signUp("surrogates@example.com");
    // In a raw literal the escapes reach the server as written, and its JSON parser has to deal
    // with half a surrogate pair, the high half d800 or the low half dc00 alone. The rows put it
    // in turn into a value, a field name, a collection, an id and a filter.
    const struct {
        const char* path;
        QByteArray body;
    } cases[] = {
        { "/v1/documents/write",
            R"({"writes": [{"kind": "set", "collection": "t", "id": "1", "data": {"s": {"string": "a\ud800b"}}}]})" },
        { "/v1/documents/write",
            R"({"writes": [{"kind": "set", "collection": "t", "id": "1", "data": {"k\udc00": {"int": "1"}}}]})" },
        { "/v1/documents/write", R"({"writes": [{"kind": "set", "collection": "t\ud800", "id": "1", "data": {}}]})" },
        { "/v1/documents/write",
            R"({"writes": [{"kind": "update", "collection": "t", "id": "X\ud800", "updates": {}}]})" },
        { "/v1/documents/get", R"({"collection": "t", "id": "X\udc00"})" },
        { "/v1/documents/query", R"({"collection": "t", "filters": [{"field": "s", "value": "a\ud800"}]})" },
    };
    for (const auto& c : cases) {
        const Reply reply = ServerTestClient::request(m_server.port(), "POST", c.path, c.body, token);
        EXPECT_EQ(reply.status, 400) << c.body.constData() << " -> " << reply.body.constData();
        EXPECT_EQ(reply.errorCode(), CloudError::invalidArgument) << c.body.constData();
        // Traces of an error that came from PostgreSQL: its message prefix, its state code for
        // text it cannot parse, and the server's own words around them.
        for (const char* internal : { "ERROR:", "22P02", "database failed" })
            EXPECT_FALSE(reply.body.contains(internal)) << reply.body.constData();
    }
    // Makes sure that no refused id was stored after all with a question mark in place of the
    // broken character.
    EXPECT_FALSE(
        m_server.post("/v1/documents/get", key("t", "X?"), token).json()["document"].toObject()["exists"].toBool());
}

// A failure of the server itself goes out in plain words; the database's own text stays in the log.
TEST(ApiErrorsTest, serverFaultsAnswerWithoutTheirDetail)
{
    // Shaped like a real failure of the database. The parts looked for below occur in it, so they
    // would show up if the detail were passed on.
    const QString detail = QStringLiteral("The database failed (22P02): ERROR: invalid input syntax for type json");
    // All three codes stand for faults on the server's side and share status 500.
    for (const CloudError::Code code : { CloudError::internal, CloudError::unknown, CloudError::dataLoss }) {
        const server::ApiResponse response = server::ApiErrors::reply(CloudError::database(code, detail));
        EXPECT_EQ(response.status, 500);
        EXPECT_FALSE(response.body.contains("22P02")) << response.body.constData();
        EXPECT_FALSE(response.body.contains("ERROR:")) << response.body.constData();
    }
    // The client's own mistakes keep their explanation.
    const server::ApiResponse refused = server::ApiErrors::reply(
        CloudError::database(CloudError::invalidArgument, QStringLiteral("A field name is empty.")));
    EXPECT_TRUE(refused.body.contains("A field name is empty.")) << refused.body.constData();
}

TEST_F(ServerHttpTest, filesAreStoredServedAndDeleted)
{
    const QString token = m_server.signUp("files@example.com");
    // The bytes themselves, the zero included: the literal's length, not its text's.
    const char bytes[] = "\xff\xd8\xff\xe0 logo bytes \x00\x01";
    // The minus one drops only the terminator the compiler adds. Built from the pointer alone, the
    // array would end at the zero inside the data and lose the last byte.
    const QByteArray jpeg(bytes, sizeof bytes - 1);
    // The space in the name is sent as %20 in a path, while the JSON body below names the same
    // file with a plain space. Both must lead to one stored file.
    const Reply put = ServerTestClient::request(
        m_server.port(), "PUT", "/v1/files/team_logos/T%201.jpg", jpeg, token, "image/jpeg");
    ASSERT_EQ(put.status, 200) << put.body.constData();

    const Reply url = m_server.post("/v1/files/url", { { "path", "team_logos/T 1.jpg" } }, token);
    ASSERT_EQ(url.status, 200);
    // The answer is a path on the same server, without a host, already encoded and ready to be
    // requested as it is.
    EXPECT_EQ(url.json()["url"].toString(), "/v1/files/team_logos/T%201.jpg");

    const Reply get = ServerTestClient::request(m_server.port(), "GET", url.json()["url"].toString(), {}, token);
    EXPECT_EQ(get.status, 200);
    EXPECT_EQ(get.body, jpeg);
    // The type comes from the upload: nothing in the GET asks for it.
    EXPECT_EQ(get.contentType, "image/jpeg");

    // Knowing the address of a file is not enough: without a token the same GET is refused.
    EXPECT_EQ(ServerTestClient::request(m_server.port(), "GET", "/v1/files/team_logos/T%201.jpg").status, 403);

    EXPECT_EQ(
        ServerTestClient::request(m_server.port(), "DELETE", "/v1/files/team_logos/T%201.jpg", {}, token).status, 200);
    const Reply missing
        = ServerTestClient::request(m_server.port(), "GET", "/v1/files/team_logos/T%201.jpg", {}, token);
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.errorDomain(), storage());
    // Asking for the address of a deleted file fails too, so a client is not handed a URL that
    // leads nowhere.
    EXPECT_EQ(
        m_server.post("/v1/files/url", { { "path", "team_logos/T 1.jpg" } }, token).errorCode(), CloudError::notFound);
    // A repeated delete reports that nothing was there, it does not succeed a second time.
    EXPECT_EQ(
        ServerTestClient::request(m_server.port(), "DELETE", "/v1/files/team_logos/T%201.jpg", {}, token).status, 404);
}

TEST_F(ServerHttpTest, dissolvingATeamRemovesItsDocumentsAndThenItsLogo)
{
    namespace Collection = AppConstants::FirestoreCollection;
    // Posts the sign-up itself because the uid is needed as well as the token: it becomes the
    // owner of the team and the key of the user document.
    const Reply signUp = m_server.post("/v1/auth/sign-up", credentials("owner@example.com", "secret1"));
    const QString token = signUp.json()["token"].toString();
    const QString uid = signUp.json()["user"].toObject()["uid"].toString();
    const QString teamId = newRecordId();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The membership is kept on both sides, in the team and in its user, so the user must name the
    // team and hold the admin role before the function is called.
    UserData user(uid, "owner@example.com", now);
    user.teamId = teamId;
    user.teamRole = TeamRole::admin;
    // Both documents go in one batch, so there is no moment at which one refers to the other
    // without it being there.
    const QJsonArray creation { setWrite(Collection::teams, teamId,
                                    cloud::wire::WireJson::fromFields(
                                        TeamData::create(teamId, "Blue", uid, now).encode())),
        setWrite(Collection::users, uid, cloud::wire::WireJson::fromFields(user.encode())) };
    ASSERT_EQ(m_server.post("/v1/documents/write", batch(creation), token).status, 200);
    // Built with the server's own helpers, so the test looks for the logo at the path the server
    // uses for this team.
    const QString logo = server::FileEndpoints::fileUrl(cloud::BackendNames::teamLogoPath(teamId));
    ASSERT_EQ(
        ServerTestClient::request(m_server.port(), "PUT", logo, "\xFF\xD8\xFF jpeg", token, "image/jpeg").status, 200);

    // The argument is tagged like document data, and so is the result, which comes back as a map.
    const Reply call = m_server.post("/v1/functions/call",
        { { "name", "dissolveTeam" }, { "data", QJsonObject { { "teamId", QJsonObject { { "string", teamId } } } } } },
        token);
    ASSERT_EQ(call.status, 200) << call.body.constData();
    EXPECT_TRUE(call.json()["result"].toObject()["map"].toObject().contains("periodEndDate"));
    EXPECT_FALSE(m_server.post("/v1/documents/get", key(Collection::teams, teamId), token)
                     .json()["document"]
                     .toObject()["exists"]
                     .toBool());
    // Asked for once, without waiting: the logo has to be gone by the time the call has answered.
    EXPECT_EQ(ServerTestClient::request(m_server.port(), "GET", logo, {}, token).status, 404);
}

// The sizes are nested, 1024 for a document, 2048 for a file and 4096 for a request, so that each
// limit can be passed without touching the next larger one. Changing one of them means checking
// the sizes sent in the test below.
server::ServerLimits tightLimits()
{
    server::ServerLimits limits = roomyLimits();
    limits.maxBodyBytes = 4096;
    limits.maxFileBytes = 2048;
    limits.maxDocumentBytes = 1024;
    limits.maxBatchWrites = 3;
    return limits;
}

TEST(ServerLimitsTest, oversizedRequestsDocumentsAndBatchesAreRefused)
{
    TestServer server(tightLimits());
    const QString token = server.signUp("limits@example.com");
    // Over the 1024 of a document, yet well under the 4096 of a request, so it gets as far as the
    // document check.
    const QString big(1500, QLatin1Char('x'));

    // 5000 characters are too many for the request itself, whatever it contains, hence 413 and not
    // the 400 of an oversized document.
    const Reply body = server.post("/v1/documents/write",
        batch({ setWrite("t", "1", { { "a", QJsonObject { { "string", QString(5000, 'y') } } } }) }), token);
    EXPECT_EQ(body.status, 413);
    EXPECT_EQ(body.errorCode(), CloudError::resourceExhausted);

    // 3000 bytes would pass as a request body but exceed the 2048 allowed for a file. The status
    // is 413 again, now in the storage domain.
    const Reply file = ServerTestClient::request(
        server.port(), "PUT", "/v1/files/team_logos/T.jpg", QByteArray(3000, 'z'), token, "image/jpeg");
    EXPECT_EQ(file.status, 413);
    EXPECT_EQ(file.errorDomain(), storage());

    const Reply document = server.post(
        "/v1/documents/write", batch({ setWrite("t", "1", { { "a", QJsonObject { { "string", big } } } }) }), token);
    EXPECT_EQ(document.status, 400);
    EXPECT_EQ(document.errorCode(), CloudError::invalidArgument);

    // A document that grows past the limit through array unions, one small request at a time.
    ASSERT_EQ(server.post("/v1/documents/write", batch({ setWrite("t", "grow", {}) }), token).status, 200);
    // Five strings of 200 characters make 1000 and a sixth would go past 1024, so the refusal must
    // come well before the tenth. How much the field name and the structure add is left open, so
    // the test counts what was accepted instead of fixing a number.
    int accepted = 0;
    for (int i = 0; i < 10; ++i) {
        // Each round uses another letter, from a to j. A union skips an element that is already
        // present, so equal strings would never make the document grow.
        const QJsonObject grow { { "kind", "update" }, { "collection", "t" }, { "id", "grow" },
            { "updates",
                QJsonObject { { "items",
                    QJsonObject { { "arrayUnion",
                        QJsonArray { QJsonObject { { "string", QString(200, QChar('a' + i)) } } } } } } } } };
        const Reply reply = server.post("/v1/documents/write", batch({ grow }), token);
        if (reply.status != 200) {
            EXPECT_EQ(reply.errorCode(), CloudError::invalidArgument);
            break;
        }
        ++accepted;
    }
    EXPECT_LT(accepted, 10);
    const QJsonObject grown = server.post("/v1/documents/get", key("t", "grow"), token).json()["document"].toObject();
    // The refused update has left the stored document as it was: one element for every accepted
    // request.
    EXPECT_EQ(grown["data"].toObject()["items"].toObject()["array"].toArray().size(), accepted);

    const QJsonObject small { { "n", QJsonObject { { "int", "1" } } } };
    // Four writes against a limit of three. Each of them is tiny, so only their number can be the
    // reason.
    const Reply tooMany = server.post("/v1/documents/write",
        batch({ setWrite("t", "a", small), setWrite("t", "b", small), setWrite("t", "c", small),
            setWrite("t", "d", small) }),
        token);
    EXPECT_EQ(tooMany.status, 400);
    EXPECT_EQ(tooMany.errorCode(), CloudError::invalidArgument);
    // At the limit is still fine.
    EXPECT_EQ(server
                  .post("/v1/documents/write",
                      batch({ setWrite("t", "a", small), setWrite("t", "b", small), setWrite("t", "c", small) }), token)
                  .status,
        200);
}

TEST(ServerLimitsTest, aClientOverItsRequestRateIsToldToSlowDownAndOthersAreNot)
{
    server::ServerLimits limits;
    // One token comes back every 100 seconds.
    limits.requestsPerSecond = 0.01; // nothing refills during the test
    limits.requestBurst = 3;
    TestServer server(limits);
    // Sent without a token, so it is charged to the address and leaves two of its three. The
    // address's bucket is picked up again at the end of the test.
    const QString token = server.signUp("rate@example.com"); // the address's first request

    // These count for the account behind the token. All requests share one address, so with a
    // single bucket the third of them would already be refused.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(server.post("/v1/documents/get", key("t", "1"), token).status, 200) << i;
    // The fourth request of the account. It reads the same document as before, so nothing but the
    // count has changed.
    const Reply refused = server.post("/v1/documents/get", key("t", "1"), token);
    EXPECT_EQ(refused.status, 429);
    EXPECT_EQ(refused.errorDomain(), database());
    EXPECT_EQ(refused.errorCode(), CloudError::resourceExhausted);

    // The address (without a token) has its own bucket: two left of three.
    EXPECT_NE(server.post("/v1/auth/sign-in", credentials("rate@example.com", "secret1")).status, 429);
    EXPECT_NE(server.post("/v1/auth/sign-in", credentials("rate@example.com", "secret1")).status, 429);
    // The third sign-in finds the address empty: the sign-up and the two sign-ins before it took
    // the three tokens.
    const Reply signIn = server.post("/v1/auth/sign-in", credentials("rate@example.com", "secret1"));
    EXPECT_EQ(signIn.status, 429);
    EXPECT_EQ(signIn.errorDomain(), CloudError::authDomain);
    // The same refusal speaks the language of its endpoint: tooManyRequests in the auth domain
    // here, resourceExhausted in the database domain above.
    EXPECT_EQ(signIn.errorCode(), CloudError::tooManyRequests);
}

// What a load balancer asks: cheap, outside the limits, without a token, and revealing nothing.
TEST(ServerHealthTest, healthAndReadinessAnswerProbesOutsideTheLimits)
{
    server::ServerLimits limits;
    limits.requestsPerSecond = 0.01;
    // A single request empties the bucket of this address, and the probes below come from the same
    // one.
    limits.requestBurst = 1;
    TestServer server(limits);
    // The account does not exist, so the sign-in fails, but it must fail for that reason and not
    // for the rate.
    EXPECT_NE(server.post("/v1/auth/sign-in", credentials("probe@example.com", "secret1")).status, 429);
    // Proves that the bucket is empty. Without this the probes could succeed simply because the
    // limit had not been reached, hence an ASSERT.
    ASSERT_EQ(server.post("/v1/auth/sign-in", credentials("probe@example.com", "secret1")).status, 429);

    for (const char* path : { "/healthz", "/readyz" }) {
        SCOPED_TRACE(path);
        // On PostgreSQL the feed may still be connecting just after the start.
        Reply reply;
        // Keeps asking until the answer is 200, and reply then holds that last answer for the
        // checks below. The repeated probes must not run into the limit either.
        ASSERT_TRUE(TestUtils::waitUntil([&] {
            reply = ServerTestClient::request(server.port(), "GET", path);
            return reply.status == 200;
        }));
        EXPECT_EQ(reply.body, "ok\n");
        EXPECT_TRUE(reply.contentType.startsWith("text/plain"));
        // Only GET of the exact path is a probe: anything else meets the limits as usual.
        EXPECT_EQ(ServerTestClient::request(server.port(), "POST", path).status, 429);
        EXPECT_EQ(ServerTestClient::request(server.port(), "GET", QString(path) + "/x").status, 429);
    }
}

TEST(RateLimiterTest, bucketsRefillAtTheRateUpToTheBurstPerKey)
{
    using namespace std::chrono_literals;
    server::RateLimiter limiter(2.0, 3.0); // 2 a second, 3 at once
    // The limiter is told the time with every call, so the test makes up its own clock and never
    // sleeps.
    const auto start = server::RateLimiter::Clock::time_point {} + 1h;
    struct Step {
        std::chrono::milliseconds at;
        const char* key;
        int allowed; // of 5 tries in a row
    };
    // The steps build on each other. Key a is emptied at 0 ms; half a second at 2 a second gives 1
    // token, and so does the next half. The 59 seconds before the last step would give 118, but
    // the bucket holds no more than 3.
    const Step steps[] = {
        { 0ms, "a", 3 }, // a full bucket
        { 0ms, "b", 3 }, // another client's own bucket
        { 500ms, "a", 1 }, // one token back after half a second
        { 1000ms, "a", 1 }, { 60000ms, "a", 3 }, // never more than the burst, however long the pause
    };
    // All five tries of a step carry the same time, so nothing refills between them. Five is more
    // than the burst, so every step runs into a refusal and the count is what the bucket really
    // held.
    for (const Step& step : steps) {
        int allowed = 0;
        for (int i = 0; i < 5; ++i)
            allowed += limiter.allow(step.key, start + step.at) ? 1 : 0;
        EXPECT_EQ(allowed, step.allowed) << step.key << " at " << step.at.count() << " ms";
    }
}

TEST(RateLimiterTest, aTokenCountsForItsAccountOnlyWhileKnownLiveAndAddressesCountPerMachine)
{
    using namespace std::chrono_literals;
    server::RateLimiter limiter(1.0, 1.0);
    const auto start = server::RateLimiter::Clock::time_point {} + 1h;
    // A token the limiter has not been told about counts as its address, marked a:. A client thus
    // gains no new bucket by making up tokens.
    EXPECT_EQ(limiter.clientKey("tok", "192.0.2.7", start), "a:192.0.2.7");
    // Two sessions of one account share the key u:U1, even from different addresses. Signing in
    // more often does not multiply what an account may send.
    limiter.rememberSession("tok", "U1", start);
    limiter.rememberSession("second", "U1", start);
    EXPECT_EQ(limiter.clientKey("tok", "192.0.2.7", start + 1min), "u:U1");
    EXPECT_EQ(limiter.clientKey("second", "192.0.2.8", start + 1min), "u:U1");
    EXPECT_EQ(limiter.clientKey("other", "192.0.2.7", start + 1min), "a:192.0.2.7");
    // At exactly sessionMemory the session is already forgotten. The lookup a minute after the
    // start has not prolonged it: the time counts from rememberSession.
    EXPECT_EQ(limiter.clientKey("tok", "192.0.2.7", start + server::RateLimiter::sessionMemory), "a:192.0.2.7");

    // An IPv4 address wrapped in IPv6 counts as the plain one, so both spellings share a bucket.
    // IPv6 addresses are cut to their first 64 bits, since one machine can usually choose freely
    // among the rest. What is not an address stays as it is and still serves as a key.
    const struct {
        const char* address;
        const char* client;
    } addresses[] = {
        { "192.0.2.7", "192.0.2.7" },
        { "::ffff:192.0.2.7", "192.0.2.7" },
        { "2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::/64" },
        { "2001:db8:1:2::1", "2001:db8:1:2::/64" },
        { "not an address", "not an address" },
    };
    for (const auto& address : addresses)
        EXPECT_EQ(server::RateLimiter::client(address.address), address.client) << address.address;
}

} // namespace

namespace {

// The lines of one logging category, from whatever thread logs them.
class LogCapture {
public:
    // Takes over logging for the whole process, the filter rules as well as the handler, so only
    // one capture may exist at a time.
    explicit LogCapture(const char* rule)
    {
        QLoggingCategory::setFilterRules(QString::fromLatin1(rule));
        // Must be set before the handler is installed, because a line may arrive from another
        // thread at once and the handler goes through this pointer.
        current = this;
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    // Undoes the constructor. The old handler is back before the pointer is cleared, so a line
    // logged in between does not reach a null pointer. The tests declare the capture before the
    // server, which therefore stops first.
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules(QString());
        current = nullptr;
    }
    // Returns a copy taken under the lock, so the caller can look at it while server threads go on
    // logging. A category without lines gives an empty list.
    QStringList lines(const char* category) const
    {
        std::lock_guard lock(m_mutex);
        return m_lines.value(QString::fromLatin1(category));
    }

private:
    // Static because Qt takes a plain function as its handler, which is why the object is found
    // through current. It can be called from several threads at once, hence the lock. Lines are
    // kept here and not passed on to the previous handler.
    static void handle(QtMsgType, const QMessageLogContext& context, const QString& message)
    {
        std::lock_guard lock(current->m_mutex);
        current->m_lines[QString::fromLatin1(context.category)].append(message);
    }

    static inline LogCapture* current = nullptr;
    QtMessageHandler m_previous = nullptr;
    // Mutable so that the const lines() can lock it too.
    mutable std::mutex m_mutex;
    QMap<QString, QStringList> m_lines;
};

} // namespace

// An operator may turn on one line per request; it never carries what the client sent.
TEST(ServerRequestLogTest, oneLinePerRequestWithoutQueryTokensOrPasswords)
{
    // Switched on before the server starts, so that even its first request is caught.
    LogCapture capture("quibly.server.requests.debug=true");
    TestServer server;
    const QString token = server.signUp("logged@example.com");
    // The answer does not matter here. The request is there to put a secret into the query, where
    // a careless log line would repeat it.
    ServerTestClient::request(server.port(), "GET", "/reset?token=SECRET-RESET-TOKEN&lang=en");
    ServerTestClient::request(server.port(), "GET", "/healthz");
    server.post("/v1/documents/get", key("t", "1"), token);

    QStringList lines;
    // A line may be written by a server thread after the client already has its answer, so the
    // test waits for all four: the sign-up, the reset page, the probe and the document.
    ASSERT_TRUE(TestUtils::waitUntil([&] {
        lines = capture.lines("quibly.server.requests");
        return lines.size() >= 4;
    }));
    const QString all = lines.join(QLatin1Char('\n'));
    EXPECT_TRUE(all.contains(QStringLiteral("POST /v1/auth/sign-up 200"))) << all.toStdString();
    // The space after the path is the point of this check: a line that kept the query would go on
    // with a question mark there.
    EXPECT_TRUE(all.contains(QStringLiteral("GET /reset "))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("GET /healthz 200"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("POST /v1/documents/get 200"))) << all.toStdString();
    // The token is the real one of the session, sent as a header with the last request. It must
    // not show up any more than the one in the query.
    for (const QString& secret : { QStringLiteral("SECRET-RESET-TOKEN"), QStringLiteral("secret1"), token })
        EXPECT_FALSE(all.contains(secret)) << secret.toStdString();
}

TEST(ServerRequestLogTest, isOffByDefault)
{
    // An empty rule changes nothing, so the category keeps its default level while its lines would
    // still be caught.
    LogCapture capture("");
    TestServer server;
    ServerTestClient::request(server.port(), "GET", "/healthz");
    // An ordinary request besides the probe, so that the silence holds for both kinds.
    server.signUp("quiet@example.com");
    EXPECT_TRUE(capture.lines("quibly.server.requests").isEmpty());
}
