// Writes and function calls from the app's remote client whose answer is lost on the way back
// (a relay cuts the connection once the server has answered): the client sends the same request
// again with the same idempotency key, and the server does the work once.
#include "cloud/CloudServices.h"
#include "common/AppConstants.h"
#include "services/RecordId.h"
#include "services/TeamData.h"
#include "services/UserData.h"
#include "support/cloud/CloudTestSupport.h"
#include "support/server/AnswerDroppingProxy.h"
#include "support/services/RemoteApp.h"

#include <gtest/gtest.h>

using namespace cloud;
using CloudTestSupport::failureOf;
using TestUtils::await;

namespace {

// Through the proxy to quibly-server on PostgreSQL, with retry pauses too short to wait for.
class LostAnswerRetryTest : public ::testing::Test {
protected:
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
        options.lostAnswerRetryDelays = { std::chrono::milliseconds(1), std::chrono::milliseconds(1) };
        m_client = CloudServices::openRemote(options);
        m_user = await(m_client->auth().createUser("retry@example.com", "secret1"));
    }

    qint64 count()
    {
        const DocumentSnapshot snapshot = await(m_client->db().getDocument("counters", "c"));
        const Value* n = snapshot.field("n");
        return n && n->integer() ? *n->integer() : -1;
    }

    std::unique_ptr<ServerTestSupport::TestServer> m_server;
    std::unique_ptr<AnswerDroppingProxy> m_proxy;
    std::shared_ptr<CloudServices> m_client;
    AuthUser m_user;
};

TEST_F(LostAnswerRetryTest, aBatchWhoseAnswersAreLostIsSentAgainAndCountsOnce)
{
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
        m_proxy->dropNextAnswers(c.lostAnswers);
        FieldUpdates increment;
        increment.insert("n", FieldValue::increment(qint64(1)));
        if (c.succeeds) {
            EXPECT_NO_THROW(await(m_client->db().updateDocument("counters", "c", increment)));
        } else {
            const std::optional<CloudError> error
                = failureOf(m_client->db().updateDocument("counters", "c", increment));
            ASSERT_TRUE(error);
            EXPECT_EQ(error->code(), CloudError::unavailable);
        }
        if (c.succeeds)
            EXPECT_EQ(m_proxy->droppedAnswers() - droppedBefore, c.lostAnswers);
        else
            EXPECT_GE(m_proxy->droppedAnswers() - droppedBefore, 3);
        m_proxy->dropNextAnswers(0);
        EXPECT_EQ(count(), ++expected);
    }
}

TEST_F(LostAnswerRetryTest, aFunctionCallWhoseAnswerIsLostGetsTheResultOfItsOneRun)
{
    namespace Collection = AppConstants::FirestoreCollection;
    const QString teamId = newRecordId();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    UserData user(m_user.uid, "retry@example.com", now);
    user.teamId = teamId;
    user.teamRole = TeamRole::admin;
    WriteBatch creation;
    creation.set(Collection::teams, teamId, TeamData::create(teamId, "Blue", m_user.uid, now).encode());
    creation.set(Collection::users, m_user.uid, user.encode());
    await(m_client->db().commit(creation));

    m_proxy->dropNextAnswers(1);
    // Run twice, the second run would find no team (notFound).
    const Value result = await(m_client->functions().call("dissolveTeam", { { "teamId", teamId } }));
    EXPECT_EQ(m_proxy->droppedAnswers(), 1);
    ASSERT_TRUE(result.map());
    EXPECT_TRUE(result.map()->contains("periodEndDate"));
    EXPECT_FALSE(await(m_client->db().getDocument(Collection::teams, teamId)).exists);
}

// The app's own roads, each one batch whose repeat, once the first went through, the rules would
// refuse: leaving a team a second time is refused before the batch even starts (no longer a member).
TEST(LostAnswerRetryAppTest, joiningAndLeavingATeamWhoseAnswersAreLostSucceedInsteadOfBeingRefused)
{
    if (ServerTestSupport::databaseUrl().isEmpty())
        GTEST_SKIP() << "idempotency keys are kept on PostgreSQL only";
    ServerTestSupport::TestServer server(ServerTestSupport::roomyLimits(),
        ServerTestSupport::TestServer::Database::fresh, local::AccessRules::Mode::app);
    AnswerDroppingProxy proxy(server.port());
    ASSERT_TRUE(proxy.start());
    RemoteApp owner(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server.port())), "owner@example.com");
    RemoteApp colleague(proxy.url(), "colleague@example.com");
    owner.signUp();
    colleague.signUp();
    await(owner.team.createTeam(QStringLiteral("Shared Team")));
    ASSERT_TRUE(TestUtils::waitUntil([&] { return owner.team.currentTeam().has_value(); }));
    await(owner.team.inviteMember(colleague.email(), TeamRole::member));
    ASSERT_TRUE(TestUtils::waitUntil([&] { return colleague.invitations.pendingInvitations().size() == 1; }));

    proxy.dropNextAnswers(1);
    EXPECT_NO_THROW(await(colleague.invitations.acceptInvitation(colleague.invitations.pendingInvitations().first())));
    EXPECT_EQ(proxy.droppedAnswers(), 1);
    EXPECT_TRUE(TestUtils::waitUntil([&] {
        return colleague.team.currentTeam() && colleague.team.currentTeam()->teamId == owner.team.currentTeam()->teamId
            && colleague.team.teamMembers().size() == 2;
    }));

    proxy.dropNextAnswers(1);
    EXPECT_NO_THROW(await(colleague.team.leaveTeam()));
    EXPECT_EQ(proxy.droppedAnswers(), 2);
    EXPECT_TRUE(TestUtils::waitUntil(
        [&] { return !colleague.users.currentUserData()->teamId && owner.team.currentTeam()->memberIds.size() == 1; }));
}

} // namespace

// A reply's use whose every answer is lost stays queued in the app; sent again later with the
// same key and writes, the server answers from its record and the use counts once.
TEST(LostAnswerRetryAppTest, aUseWhoseAnswersAreLostIsSentAgainLaterAndCountsOnce)
{
    if (ServerTestSupport::databaseUrl().isEmpty())
        GTEST_SKIP() << "idempotency keys are kept on PostgreSQL only";
    ServerTestSupport::TestServer server(ServerTestSupport::roomyLimits(),
        ServerTestSupport::TestServer::Database::fresh, local::AccessRules::Mode::app);
    AnswerDroppingProxy proxy(server.port());
    ASSERT_TRUE(proxy.start());
    RemoteApp app(proxy.url(), "counted@example.com");
    app.signUp();
    // Only the explicit round below sends it again.
    app.users.usageCounter().setRetryWaits({ std::chrono::hours(1), std::chrono::hours(1) });
    const auto storedCount = [&] {
        const DocumentSnapshot user
            = await(app.cloud->db().getDocument(AppConstants::FirestoreCollection::users, app.uid()));
        return *user.field(UserData::Key::usageCount)->integer();
    };

    proxy.dropNextAnswers(1000);
    EXPECT_FALSE(await(app.users.incrementUsage()));
    // Still armed: nothing sent meanwhile can have taken it off the queue.
    ASSERT_EQ(app.users.usageCounter().pending().counts().size(), 1);
    proxy.dropNextAnswers(0);
    ASSERT_GE(proxy.droppedAnswers(), 3);
    // The server did count it, though the app never heard so.
    EXPECT_EQ(storedCount(), 1);

    app.users.usageCounter().sendPending();
    ASSERT_TRUE(TestUtils::waitUntil([&] { return app.users.usageCounter().pending().counts().isEmpty(); }));
    EXPECT_EQ(storedCount(), 1);
}
