// Write batches and function calls with an idempotency key over HTTP: a repeat is answered with
// the first answer and does nothing, per account, within the keep time.
#include "support/TestUtils.h"
#include "support/server/ServerTestSupport.h"

#include "cloud/CloudError.h"
#include "cloud/wire/IdempotencyKey.h"
#include "cloud/wire/WireJson.h"
#include "common/AppConstants.h"
#include "services/RecordId.h"
#include "services/TeamData.h"
#include "services/UserData.h"

#include <gtest/gtest.h>

using cloud::CloudError;
using namespace ServerTestSupport;
using ServerTestClient::Reply;

namespace {

// Tests here post JSON bodies to a running server and then read the counter document back, because
// an increment that ran twice shows in the number where a repeated plain set would not. The bodies
// are built in layers: an increment write, a batch around it, and the key field put on top. The
// fixture starts the counter at 0 and keeps tokens for two accounts, so the same key can be sent
// as either. What an answer cannot show, such as how many records are kept, is asked of the
// database directly.
const QString counters = QStringLiteral("counters");

// WireJson encodes the write, so the test sends what that encoder produces. An increment needs its
// document to exist: on a missing id the server answers notFound, which the refused batch below
// relies on.
QJsonObject incrementWrite(const QString& id, int amount)
{
    cloud::WriteOperation operation;
    operation.kind = cloud::WriteOperation::Kind::update;
    operation.collection = counters;
    operation.id = id;
    operation.updates.insert(QStringLiteral("n"), cloud::FieldValue::increment(qint64(amount)));
    return cloud::wire::WireJson::fromWrite(operation);
}

// The key is a QJsonValue, not a string, so that a number or null can be sent too. The body is
// taken by value: the caller's object stays without the key and can still be sent as an unkeyed
// request.
QJsonObject keyed(QJsonObject body, const QJsonValue& key)
{
    body.insert(cloud::wire::IdempotencyKey::field, key);
    return body;
}

// A repeat is made by calling this again with the same arguments, and a conflicting request by
// changing only the amount, as with 1 and then 5 under one key.
QJsonObject incrementBatch(const QString& id, int amount, const QJsonValue& key)
{
    return keyed(batch({ incrementWrite(id, amount) }), key);
}

// Runs on a connection of its own, beside the server's. The statement must give exactly one row,
// or exec1 throws, with an integer in its first column. The commit matters for the statement that
// ages records: without it the work object would roll the update back when destroyed.
int pgRows(const std::string& statement)
{
    pqxx::connection connection(databaseUrl().toStdString());
    pqxx::work transaction(connection);
    const int rows = transaction.exec1(statement)[0].as<int>();
    transaction.commit();
    return rows;
}

class IdempotencyKeyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (databaseUrl().isEmpty())
            GTEST_SKIP() << "idempotency keys are kept on PostgreSQL only";
        m_server = std::make_unique<TestServer>();
        // The first account signs up through a plain post because the team test needs its uid as
        // well as its token.
        const Reply signUp = m_server->post(
            QStringLiteral("/v1/auth/sign-up"), { { "email", "first@example.com" }, { "password", "secret1" } });
        m_first = signUp.json()["token"].toString();
        m_firstUid = signUp.json()["user"].toObject()["uid"].toString();
        m_second = m_server->signUp(QStringLiteral("second@example.com"));
        // This write carries no key, so it leaves no record behind, and the row counts in the
        // expiry test start from zero.
        ASSERT_EQ(
            write(batch({ setWrite(counters, "c", { { "n", QJsonObject { { "int", "0" } } } }) }), m_first).status,
            200);
    }

    Reply write(const QJsonObject& body, const QString& token) const
    {
        return m_server->post(QStringLiteral("/v1/documents/write"), body, token);
    }

    // The wire carries integers as strings, hence the conversion from text. A missing document or
    // field also reads as 0, since Qt's lookups fall back to empty values.
    qint64 count() const
    {
        const Reply reply = m_server->post(
            QStringLiteral("/v1/documents/get"), { { "collection", counters }, { "id", "c" } }, m_first);
        return reply.json()["document"].toObject()["data"].toObject()["n"].toObject()["int"].toString().toLongLong();
    }

    std::unique_ptr<TestServer> m_server;
    QString m_first;
    QString m_firstUid;
    QString m_second;
};

TEST_F(IdempotencyKeyTest, aRepeatCountsOnceForItsAccountAndAnotherRequestCannotReuseTheKey)
{
    const QString key = cloud::wire::IdempotencyKey::generate();
    struct Step {
        const char* what;
        QJsonObject body;
        bool secondAccount;
        int status;
        // The running total after this step, not what the step adds, so the order of the steps
        // matters.
        qint64 countAfter;
    };
    // From 0, the first send gives 1 and its repeats leave it there. The second account's send
    // gives 2, the refused batch of 5 adds nothing, and the fresh key and the two unkeyed sends
    // give 3, 4 and 5.
    const std::vector<Step> steps = {
        { "first send", incrementBatch("c", 1, key), false, 200, 1 },
        { "repeat: the first answer, nothing done", incrementBatch("c", 1, key), false, 200, 1 },
        { "repeat again", incrementBatch("c", 1, key), false, 200, 1 },
        { "the same key of another account is its own", incrementBatch("c", 1, key), true, 200, 2 },
        { "the key with another batch is refused", incrementBatch("c", 5, key), false, 400, 2 },
        { "a fresh key is a new batch", incrementBatch("c", 1, cloud::wire::IdempotencyKey::generate()), false, 200,
            3 },
        { "no key: every send counts", batch({ incrementWrite("c", 1) }), false, 200, 4 },
        { "no key, sent again", batch({ incrementWrite("c", 1) }), false, 200, 5 },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const Reply reply = write(step.body, step.secondAccount ? m_second : m_first);
        EXPECT_EQ(reply.status, step.status) << reply.body.constData();
        // A first send and a repeat both answer with an empty object, so only the count below
        // tells them apart.
        if (step.status == 200)
            EXPECT_EQ(reply.body, QByteArray("{}"));
        else
            EXPECT_EQ(reply.errorCode(), CloudError::failedPrecondition);
        EXPECT_EQ(count(), step.countAfter);
    }
}

TEST_F(IdempotencyKeyTest, malformedKeysAreRefusedBeforeAnythingIsDone)
{
    struct Case {
        const char* what;
        QJsonValue key;
    };
    // The first two miss the length limits by one character. The last two are not strings: a key
    // that is present but null is refused, not taken as absent.
    const std::vector<Case> cases = {
        { "too short", QString(cloud::wire::IdempotencyKey::minLength - 1, QLatin1Char('a')) },
        { "too long", QString(cloud::wire::IdempotencyKey::maxLength + 1, QLatin1Char('a')) },
        { "a space", QStringLiteral("abcdefgh ijklmnopq") },
        { "a quote and a slash", QStringLiteral("abcdefgh'/ijklmnopq") },
        { "not ASCII", QStringLiteral("abcdefghijklmnopé") },
        { "a number", 1234567890123456789.0 },
        { "null", QJsonValue::Null },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Apart from its key this batch is valid, so one that slipped through would move the count
        // from 0.
        const Reply reply = write(incrementBatch("c", 1, c.key), m_first);
        EXPECT_EQ(reply.status, 400);
        EXPECT_EQ(reply.errorCode(), CloudError::invalidArgument);
        EXPECT_EQ(reply.errorDomain(), CloudError::databaseDomain);
    }
    // A bad key on a function call is reported in the functions domain, not the database one.
    const Reply call = m_server->post(QStringLiteral("/v1/functions/call"),
        keyed({ { "name", "dissolveTeam" }, { "data", QJsonObject() } }, "short"), m_first);
    EXPECT_EQ(call.status, 400);
    EXPECT_EQ(call.errorDomain(), CloudError::functionsDomain);
    EXPECT_EQ(count(), 0);
}

TEST_F(IdempotencyKeyTest, aRefusedBatchLeavesNoRecordSoItsRepeatIsJudgedAgain)
{
    const QString key = cloud::wire::IdempotencyKey::generate();
    const Reply refused = write(incrementBatch("missing", 1, key), m_first);
    EXPECT_EQ(refused.errorCode(), CloudError::notFound);

    ASSERT_EQ(
        write(batch({ setWrite(counters, "missing", { { "n", QJsonObject { { "int", "7" } } } }) }), m_first).status,
        200);
    // With the document now there, the same key and batch run for the first time: 7 becomes 8. Had
    // the refusal been recorded, this would get notFound again. The next send is a true repeat and
    // leaves 8.
    EXPECT_EQ(write(incrementBatch("missing", 1, key), m_first).status, 200);
    EXPECT_EQ(write(incrementBatch("missing", 1, key), m_first).status, 200);
    const Reply reply = m_server->post(
        QStringLiteral("/v1/documents/get"), { { "collection", counters }, { "id", "missing" } }, m_first);
    EXPECT_EQ(reply.json()["document"].toObject()["data"].toObject()["n"].toObject()["int"].toString(), "8");
}

TEST_F(IdempotencyKeyTest, aRepeatedFunctionCallGetsTheFirstResultInsteadOfRunningAgain)
{
    namespace Collection = AppConstants::FirestoreCollection;
    const QString uid = m_firstUid;
    const QString teamId = newRecordId();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    UserData user(uid, "first@example.com", now);
    user.teamId = teamId;
    user.teamRole = TeamRole::admin;
    // The team and its admin's user record go in as one unkeyed batch, giving the function a team
    // to dissolve and a caller who belongs to it.
    ASSERT_EQ(write(batch({ setWrite(Collection::teams, teamId,
                                cloud::wire::WireJson::fromFields(TeamData::create(teamId, "Blue", uid, now).encode())),
                        setWrite(Collection::users, uid, cloud::wire::WireJson::fromFields(user.encode())) }),
                  m_first)
                  .status,
        200);

    const QJsonObject call { { "name", "dissolveTeam" },
        { "data", QJsonObject { { "teamId", QJsonObject { { "string", teamId } } } } } };
    // A keyed copy; the original stays unkeyed, so sending it at the end really runs the function.
    const QJsonObject keyedCall = keyed(call, cloud::wire::IdempotencyKey::generate());
    const Reply first = m_server->post(QStringLiteral("/v1/functions/call"), keyedCall, m_first);
    ASSERT_EQ(first.status, 200) << first.body.constData();
    const Reply repeat = m_server->post(QStringLiteral("/v1/functions/call"), keyedCall, m_first);
    EXPECT_EQ(repeat.status, 200);
    EXPECT_EQ(repeat.body, first.body);
    // Run again, the function finds no team: the answer above was not a second run.
    EXPECT_EQ(m_server->post(QStringLiteral("/v1/functions/call"), call, m_first).errorCode(), CloudError::notFound);
}

TEST_F(IdempotencyKeyTest, recordsExpireAndAreRemovedAsNewOnesAreWritten)
{
    const QString key = cloud::wire::IdempotencyKey::generate();
    ASSERT_EQ(write(incrementBatch("c", 1, key), m_first).status, 200);
    // These two records belong to the other account, so their removal later shows that one
    // account's write also clears expired records of another.
    ASSERT_EQ(write(incrementBatch("c", 1, cloud::wire::IdempotencyKey::generate()), m_second).status, 200);
    ASSERT_EQ(write(incrementBatch("c", 1, cloud::wire::IdempotencyKey::generate()), m_second).status, 200);
    ASSERT_EQ(count(), 3);
    EXPECT_EQ(pgRows("SELECT count(*) FROM idempotency_keys"), 3);

    // A day later.
    pgRows("WITH aged AS (UPDATE idempotency_keys SET expires_ms = expires_ms - 86400001 RETURNING 1) "
           "SELECT count(*) FROM aged");
    // The expiry times were moved back by 86,400,001 ms, one more than a day, so the old record no
    // longer answers and the same request counts again: 3 becomes 4.
    EXPECT_EQ(write(incrementBatch("c", 1, key), m_first).status, 200);
    EXPECT_EQ(count(), 4);
    // The repeat made the key's record anew; the other two went with it.
    EXPECT_EQ(pgRows("SELECT count(*) FROM idempotency_keys"), 1);
    // The renewed record is in force, so this send is a repeat and the count stays at 4.
    EXPECT_EQ(write(incrementBatch("c", 1, key), m_first).status, 200);
    EXPECT_EQ(count(), 4);
}

} // namespace
