#include "support/screens/TeamScreenWorld.h"

#include "app/AppSettings.h"
#include "app/AppState.h"
#include "app/ServiceAccountsGateway.h"
#include "app/network/NetworkService.h"
#include "common/LocalizationService.h"
#include "screens/team/TeamCustomPromptView.h"
#include "screens/team/TeamSettingsView.h"
#include "services/AuthService.h"
#include "support/ReplyDesktopFakes.h"
#include "support/fakes/SelectionReaderFake.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

// The shared-prompt editor on the real team service over the embedded backend, and what the
// saved text does to the members' reply requests.
namespace {

using namespace TeamScreenTest;
using TestUtils::waitUntil;

class TeamCustomPromptViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LocalizationService::shared().setCurrentLanguage(AppLanguage::japanese);
        admin = world.signUp(QStringLiteral("admin@example.com"));
        member = world.signUp(QStringLiteral("member@example.com"));
        world.signIn(admin);
        teamId = world.storeTeam({ admin }, { member });
    }

    std::optional<QString> storedPrompt() { return world.storedTeam(teamId)->customPrompt; }

    // Replaces the editor's text and presses Save; waits until the save has finished.
    static void save(TeamCustomPromptView& view, const QString& text)
    {
        view.editor()->setPlainText(text);
        ASSERT_TRUE(view.saveButton()->isEnabled());
        QTest::mouseClick(view.saveButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !view.isSaving(); }));
    }

    World world;
    Account admin;
    Account member;
    QString teamId;
};

TEST_F(TeamCustomPromptViewTest, SaveIsEnabledOnlyWhileTheTextDiffersFromTheStoredPrompt)
{
    world.signInAndLoad(admin);
    TeamSettingsView tab(world.services());
    tab.show();
    TeamCustomPromptView* view = tab.customPromptView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->editor()->toPlainText(), QString());
    EXPECT_FALSE(view->saveButton()->isEnabled());

    QTest::keyClicks(view->editor(), QStringLiteral("ab"));
    EXPECT_TRUE(view->saveButton()->isEnabled());
    QTest::keyClick(view->editor(), Qt::Key_Backspace);
    QTest::keyClick(view->editor(), Qt::Key_Backspace);
    EXPECT_FALSE(view->hasChanges());
    EXPECT_FALSE(view->saveButton()->isEnabled());

    // Exact comparison: case and blanks count.
    save(*view, QStringLiteral("Polite"));
    ASSERT_TRUE(waitUntil([&] { return world.team.currentTeam()->customPrompt == QStringLiteral("Polite"); }));
    EXPECT_EQ(tab.customPromptView(), view);
    for (const QString& text : { QStringLiteral("polite"), QStringLiteral("Polite "), QStringLiteral("Polite") }) {
        view->editor()->setPlainText(text);
        EXPECT_EQ(view->saveButton()->isEnabled(), text != QStringLiteral("Polite")) << text.toStdString();
    }
}

// No length limit and no trimming; the empty text removes the shared prompt.
TEST_F(TeamCustomPromptViewTest, TheTextIsStoredAsTyped)
{
    world.signInAndLoad(admin);
    TeamCustomPromptView view(*world.team.currentTeam(), world.team);
    view.show();
    const QString longText = QStringLiteral("丁寧に。\n").repeated(2000) + QStringLiteral("  ");
    struct Case {
        const char* name;
        QString text;
        std::optional<QString> stored;
    };
    const Case cases[] = {
        { "long, with a line break and blanks", longText, longText },
        { "spaces only", QStringLiteral("   "), QStringLiteral("   ") },
        { "empty", QString(), std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        save(view, c.text);
        EXPECT_EQ(storedPrompt(), c.stored);
        EXPECT_FALSE(view.hasChanges());
        EXPECT_FALSE(view.saveButton()->isEnabled());
        EXPECT_EQ(view.editor()->toPlainText(), c.text);
        ASSERT_TRUE(waitUntil([&] { return world.team.currentTeam()->customPrompt == c.stored; }));
        view.setTeam(*world.team.currentTeam());
    }
}

// A failed save says why under the box. A failure to reach the server goes stale once the
// connection is back; a refusal stays until the next attempt.
TEST_F(TeamCustomPromptViewTest, AFailedSaveSaysWhyKeepsTheTextAndEnablesSaveAgain)
{
    struct Case {
        const char* name;
        std::function<void()> arrange;
        QString shown;
        bool goesWithTheConnection;
    };
    const Case cases[] = {
        { "server unreachable",
            [&] { world.faults->failNext(cloud::CloudCall::updateDocument, 1, TeamTest::unavailable()); },
            QStringLiteral("The service is unavailable."), true },
        { "not an administrator", [&] { world.signInAndLoad(member); }, QStringLiteral("管理者権限が必要です"), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world.signInAndLoad(admin);
        TeamCustomPromptView view(*world.team.currentTeam(), world.team);
        view.show();
        c.arrange();
        save(view, QStringLiteral("Draft"));
        EXPECT_TRUE(view.hasChanges());
        EXPECT_TRUE(view.saveButton()->isEnabled());
        EXPECT_EQ(view.editor()->toPlainText(), QStringLiteral("Draft"));
        EXPECT_EQ(storedPrompt(), std::nullopt);
        EXPECT_EQ(view.errorLabel()->text(), c.shown);
        EXPECT_TRUE(view.errorLabel()->isVisibleTo(&view));

        emit world.team.connectionRestored();
        EXPECT_EQ(view.errorLabel()->isHidden(), c.goesWithTheConnection);
    }

    // The next attempt that succeeds leaves no failure behind.
    world.signInAndLoad(admin);
    TeamCustomPromptView view(*world.team.currentTeam(), world.team);
    view.show();
    world.faults->failNext(cloud::CloudCall::updateDocument, 1, TeamTest::unavailable());
    save(view, QStringLiteral("Draft"));
    ASSERT_TRUE(view.errorLabel()->isVisibleTo(&view));
    QTest::mouseClick(view.saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !view.isSaving(); }));
    EXPECT_TRUE(view.errorLabel()->isHidden());
    EXPECT_EQ(storedPrompt(), QStringLiteral("Draft"));
}

TEST_F(TeamCustomPromptViewTest, AChangeMadeElsewhereDoesNotReplaceTheEditorText)
{
    world.signInAndLoad(admin);
    TeamSettingsView tab(world.services());
    tab.show();
    TeamCustomPromptView* view = tab.customPromptView();
    view->editor()->setPlainText(QStringLiteral("Mine"));
    await(world.db().updateDocument(
        TeamTest::Collection::teams, teamId, { { TeamData::Key::customPrompt, QStringLiteral("Theirs") } }));
    ASSERT_TRUE(waitUntil([&] { return world.team.currentTeam()->customPrompt == QStringLiteral("Theirs"); }));
    ASSERT_EQ(tab.customPromptView(), view);
    EXPECT_EQ(view->editor()->toPlainText(), QStringLiteral("Mine"));
    // Later edits are compared with the newest stored prompt.
    view->editor()->setPlainText(QStringLiteral("Theirs"));
    EXPECT_FALSE(view->saveButton()->isEnabled());
}

// The next reply request of a member (here the administrator) carries the saved text, ahead of the
// member's own instruction. The app reads the shared prompt from the published team.
TEST_F(TeamCustomPromptViewTest, TheNextReplyRequestCarriesTheSavedTextAheadOfTheOwnInstruction)
{
    QTemporaryDir dir;
    AppSettings appSettings { dir.filePath(QStringLiteral("Quibly.ini")) };
    AuthService auth { *world.cloud };
    ServiceAccountsGateway accounts { auth, world.users, [this] {
                                         const std::optional<TeamData>& team = world.team.currentTeam();
                                         return team ? team->customPrompt : std::nullopt;
                                     } };
    NetworkService network { NetworkService::Monitoring::manual };
    ReplyDesktopFakes<SelectionReaderFake> desktop;

    world.signInAndLoad(admin);
    auth.initialize();
    AppDependencies deps;
    deps.settings = &appSettings;
    deps.environmentApiKey = QStringLiteral("AIzaTEST-team-prompt");
    deps.accounts = &accounts;
    deps.network = &network;
    desktop.wire(deps, ReplyDesktopFakes<SelectionReaderFake>::Retries::withoutWaiting);
    AppState state(std::move(deps));
    ASSERT_TRUE(waitUntil([&] { return auth.isLoggedIn(); }));
    state.setCustomPrompt(QStringLiteral("短く"));

    const auto promptOf = [&](int request) {
        const QJsonObject body = QJsonDocument::fromJson(desktop.server.requests().at(request).body).object();
        return body[QStringLiteral("contents")][0][QStringLiteral("parts")][0][QStringLiteral("text")].toString();
    };
    desktop.server.enqueue(GeminiServerFake::Response::reply(QStringLiteral("はい")));
    await(state.generateReply(QStringLiteral("よろしくお願いします"), std::nullopt));
    ASSERT_EQ(desktop.server.requestCount(), 1);
    EXPECT_FALSE(promptOf(0).contains(QStringLiteral("【チーム共通指示】")));
    EXPECT_TRUE(promptOf(0).contains(QStringLiteral("【個人指示】短く")));

    TeamSettingsView tab(world.services());

    tab.show();
    save(*tab.customPromptView(), QStringLiteral("敬語で"));
    ASSERT_TRUE(waitUntil([&] { return world.team.currentTeam()->customPrompt == QStringLiteral("敬語で"); }));

    desktop.server.enqueue(GeminiServerFake::Response::reply(QStringLiteral("承知いたしました")));
    await(state.generateReply(QStringLiteral("よろしくお願いします"), std::nullopt));
    ASSERT_EQ(desktop.server.requestCount(), 2);
    EXPECT_TRUE(promptOf(1).contains(QStringLiteral("【チーム共通指示】敬語で\n【個人指示】短く")));
}

} // namespace
