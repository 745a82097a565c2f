// The team service against the real quibly-server program while it goes down and comes back:
// a save during the outage fails with the transport's error and the service's sentence, and
// the service says when the connection is back, so the screens can drop what went stale.
#include "cloud/remote/RemoteBackend.h"
#include "support/QuiblyServerProcess.h"
#include "support/services/RemoteApp.h"

#include <gtest/gtest.h>

namespace {

using TestUtils::await;
using TestUtils::waitUntil;

TEST(TeamServiceOutageTest, ASaveDuringAnOutageFailsAndTheReturnIsHeard)
{
    QuiblyServerProcess server;
    ASSERT_TRUE(server.start()) << server.output().toStdString();
    RemoteApp admin(server.url(), QStringLiteral("admin@example.com"));
    admin.signUp();
    await(admin.team.createTeam(QStringLiteral("Sales")));
    ASSERT_TRUE(waitUntil([&] { return admin.team.currentTeam().has_value(); }));
    int restored = 0;
    QObject::connect(&admin.team, &TeamService::connectionRestored, [&] { ++restored; });
    const cloud::remote::RemoteListenerChannel& channel = admin.cloud->remoteBackend()->listeners();

    server.kill();
    ASSERT_TRUE(waitUntil([&] { return !channel.isConnected(); }));
    const std::optional<cloud::CloudError> failure
        = CloudTestSupport::failureOf(admin.team.updateCustomPrompt(QStringLiteral("Be brief.")));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code(), cloud::CloudError::unavailable);
    EXPECT_EQ(admin.team.errorMessage(), QStringLiteral("カスタムプロンプトの更新に失敗しました"));
    EXPECT_EQ(restored, 0);

    ASSERT_TRUE(server.start()) << server.output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return restored > 0; }));
    await(admin.team.updateCustomPrompt(QStringLiteral("Be brief.")));
    EXPECT_TRUE(waitUntil(
        [&] { return admin.team.currentTeam()->customPrompt == std::optional<QString>(QStringLiteral("Be brief.")); }));
}

} // namespace
