// AppState on the real account and user services over a private in-memory backend.

#include "app/AppSettings.h"
#include "app/AppState.h"
#include "app/ServiceAccountsGateway.h"
#include "app/network/NetworkService.h"
#include "app/telemetry/AppTelemetry.h"
#include "cloud/CloudServices.h"
#include "services/AuthService.h"
#include "services/UserService.h"
#include "support/fakes/SelectionReaderFake.h"

#include "support/AppLogCapture.h"
#include "support/AppStateTestSupport.h"
#include "support/ReplyDesktopFakes.h"
#include "support/TestUtils.h"
#include "support/TrustedDatabase.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Wires AppState to the account and user services on an in-memory cloud. A change goes from the
// state through the gateway to the user document, and changes of the document come back through
// UserService. The members are declared in the order they depend on each other: the state comes
// after the services it points to and is destroyed before them.
class AppStateServicesTest : public ::testing::Test, protected ReplyDesktopFakes<SelectionReaderFake> {
protected:
    // Signing up leads to the user's record; the wait makes sure it has arrived before its uid is
    // read and the AppState is built on it.
    void SetUp() override
    {
        auth.initialize();
        users.initialize();
        TestUtils::await(auth.signUp(QStringLiteral("hanako@example.com"), QStringLiteral("password-1")));
        ASSERT_TRUE(TestUtils::waitUntil([&] { return users.currentUserData().has_value(); }));
        uid = users.currentUserData()->uid;

        AppDependencies deps;
        deps.settings = &appSettings;
        deps.environmentApiKey = QStringLiteral("AIzaTEST-services");
        deps.accounts = &accounts;
        deps.network = &network;
        wire(deps, Retries::withoutWaiting);
        state = std::make_unique<AppState>(std::move(deps));
        QCoreApplication::processEvents();
    }

    // Reads the document from the database instead of UserService's current record, so a test sees
    // what was really written. Needs a document that exists and decodes.
    UserData storedUser()
    {
        const cloud::DocumentSnapshot snapshot
            = TestUtils::await(cloud->db().getDocument(QStringLiteral("users"), uid));
        return *UserData::decode(snapshot.data);
    }

    QTemporaryDir dir;
    QSettings settings { dir.filePath(QStringLiteral("Quibly.ini")), QSettings::IniFormat };
    AppSettings appSettings { dir.filePath(QStringLiteral("Quibly.ini")) };
    TelemetryCapture telemetry;
    std::shared_ptr<cloud::CloudServices> cloud = cloud::CloudServices::createInMemory();
    AuthService auth { *cloud, std::make_shared<AppTelemetry>() };
    UserService users { *cloud };
    std::optional<QString> teamPrompt;
    // The lambda reads teamPrompt at each call, so a test can set it after the state exists.
    ServiceAccountsGateway accounts { auth, users, [this] { return teamPrompt; } };
    NetworkService network { NetworkService::Monitoring::manual };
    std::unique_ptr<AppState> state;
    QString uid;
};

} // namespace

TEST_F(AppStateServicesTest, ChangesMadeOnAnotherDeviceArrive)
{
    // Written past AppState and its gateway, as another device would. The three fields travel in
    // one update, so once the tone has arrived the other two can be checked without waiting.
    TestUtils::await(cloud->db().updateDocument(QStringLiteral("users"), uid,
        { { UserData::Key::replyTone, QStringLiteral("business") },
            { UserData::Key::triggerKey, QStringLiteral("Shift") },
            { UserData::Key::userNames, cloud::ValueList { QStringLiteral("花子") } } }));
    ASSERT_TRUE(TestUtils::waitUntil([&] { return state->replyTone() == QStringLiteral("business"); }));
    EXPECT_EQ(state->triggerKey(), TriggerKey::shift);
    EXPECT_EQ(state->userNames(), QStringList { QStringLiteral("花子") });
}

TEST_F(AppStateServicesTest, SettingsEditedHereReachTheDocument)
{
    state->updateLanguage(AppLanguage::english);
    state->updateTriggerKey(TriggerKey::option);
    // The write is asynchronous. The trigger key was changed last, so the test waits for it and
    // relies on the language having been written before.
    ASSERT_TRUE(TestUtils::waitUntil([&] { return storedUser().triggerKey == QStringLiteral("Option"); }));
    EXPECT_EQ(storedUser().selectedLanguage, QStringLiteral("English"));

    state->setUserNames({ QStringLiteral("花子"), QStringLiteral("Hanako") });
    state->setCustomPrompt(QStringLiteral("丁寧に"));
    TestUtils::await(state->saveAllSettingsToCloud());
    const UserData stored = storedUser();
    EXPECT_EQ(stored.userNames, (QStringList { QStringLiteral("花子"), QStringLiteral("Hanako") }));
    EXPECT_EQ(stored.customPrompt, QStringLiteral("丁寧に"));
}

TEST_F(AppStateServicesTest, SavingAllSettingsWhileSignedOutIsLogged)
{
    auth.signOut();
    // The sign-out reaches UserService later; a save before that could still find a record.
    ASSERT_TRUE(TestUtils::waitUntil([&] { return !users.currentUserData().has_value(); }));
    AppLogCapture log;
    TestUtils::await(state->saveAllSettingsToCloud());
    EXPECT_TRUE(log.lines().contains(QStringLiteral("❌ Firestoreへの設定保存エラー: ユーザーデータがありません")));
}

TEST_F(AppStateServicesTest, AReplyIsCountedBeforeItReachesTheClipboard)
{
    server.enqueue(GeminiServerFake::Response::reply(QStringLiteral("承知しました")));
    // Read just before the reply, so the check does not depend on the starting value.
    const qint64 before = storedUser().usageCount;
    TestUtils::await(state->generateReply(QStringLiteral("お願いします"), std::nullopt));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("承知しました"));
    EXPECT_EQ(storedUser().usageCount, before + 1);
}

TEST_F(AppStateServicesTest, TheTeamPromptComesFirstForATeamMember)
{
    state->setCustomPrompt(QStringLiteral("B"));
    teamPrompt = QStringLiteral("A");
    // The gateway already offers the team prompt; without a team id in the user record it is left
    // out.
    EXPECT_EQ(state->buildInstructions(), QStringLiteral("【個人指示】B")); // no team id yet
    // Past the access rules: the team itself is not stored here.
    TestUtils::await(
        TrustedDatabase(*cloud->localBackend())
            .updateDocument(QStringLiteral("users"), uid, { { UserData::Key::teamId, QStringLiteral("TEAM-1") } }));
    // The id comes back through the change of the document, not from the write itself.
    ASSERT_TRUE(TestUtils::waitUntil([&] { return users.currentUserData()->teamId.has_value(); }));
    EXPECT_EQ(state->buildInstructions(), QStringLiteral("【チーム共通指示】A\n【個人指示】B"));
}
