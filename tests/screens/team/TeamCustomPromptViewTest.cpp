/*
 * Edits the team's shared prompt through the real view and service, and reads the outcome in two
 * places: the stored document and the team that the service publishes. Publication can come after
 * the save has finished, so the tests wait for it before they rely on the current team. Some tests
 * use the view alone and others the whole tab, which passes published changes on to it. The last
 * one follows a saved prompt into the request body that a fake reply server receives.
 */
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

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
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

// The team has one administrator, who edits, and one plain member, whose save is refused. Each
// test signs in and loads the team itself before it builds a view.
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

    // Reads the stored document, not the published team or the editor; nullopt means that no
    // prompt is set. The team has to exist, since the result is dereferenced unchecked.
    std::optional<QString> storedPrompt() { return world.storedTeam(teamId)->customPrompt; }

    // Replaces the editor's text and presses Save; waits until the save has finished.
    static void save(TeamCustomPromptView& view, const QString& text)
    {
        // The text has to differ from the stored prompt, or the button stays disabled and the
        // assertion below fails. A failed assertion leaves this helper but not the calling test.
        view.editor()->setPlainText(text);
        ASSERT_TRUE(view.saveButton()->isEnabled());
        QTest::mouseClick(view.saveButton(), Qt::LeftButton);
        // Saving also ends when it failed, so callers check the outcome themselves.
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

    // Typing two characters and deleting both brings back the stored text: what counts is the
    // comparison, not that the box was touched.
    QTest::keyClicks(view->editor(), QStringLiteral("ab"));
    EXPECT_TRUE(view->saveButton()->isEnabled());
    QTest::keyClick(view->editor(), Qt::Key_Backspace);
    QTest::keyClick(view->editor(), Qt::Key_Backspace);
    EXPECT_FALSE(view->hasChanges());
    EXPECT_FALSE(view->saveButton()->isEnabled());

    // Exact comparison: case and blanks count.
    save(*view, QStringLiteral("Polite"));
    ASSERT_TRUE(waitUntil([&] { return world.team.currentTeam()->customPrompt == QStringLiteral("Polite"); }));
    // The tab keeps its view when the saved team is published; the pointer used below depends on
    // that.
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
    // This view stands outside the tab, so the loop below hands it the published team itself.
    TeamCustomPromptView view(*world.team.currentTeam(), world.team);
    view.show();
    // Five characters 2000 times plus two blanks make 10002; the blanks at the end would show any
    // trimming.
    const QString longText = QStringLiteral("丁寧に。\n").repeated(2000) + QStringLiteral("  ");
    struct Case {
        const char* name;
        QString text;
        std::optional<QString> stored;
    };
    // The empty text comes last because it needs a stored prompt to remove: as the first case it
    // would equal the stored state and Save would be disabled.
    const Case cases[] = {
        { "long, with a line break and blanks", longText, longText },
        { "spaces only", QStringLiteral("   "), QStringLiteral("   ") },
        { "empty", QString(), std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        save(view, c.text);
        EXPECT_EQ(storedPrompt(), c.stored);
        // The view takes the saved text as its new base by itself, before setTeam is called below.
        EXPECT_FALSE(view.hasChanges());
        EXPECT_FALSE(view.saveButton()->isEnabled());
        EXPECT_EQ(view.editor()->toPlainText(), c.text);
        ASSERT_TRUE(waitUntil([&] { return world.team.currentTeam()->customPrompt == c.stored; }));
        view.setTeam(*world.team.currentTeam());
    }
}

// A failed save says why under the box, and the text stays until the next attempt, even when
// the connection comes back meanwhile.
TEST_F(TeamCustomPromptViewTest, AFailedSaveSaysWhyKeepsTheTextAndEnablesSaveAgain)
{
    struct Case {
        const char* name;
        std::function<void()> arrange;
        QString shown;
    };
    // The first arrangement makes one updateDocument call fail. The second changes the account
    // under a view that was built for the administrator, so the refusal comes when saving.
    const Case cases[] = {
        { "server unreachable",
            [&] { world.faults->failNext(cloud::CloudCall::updateDocument, 1, TeamTest::unavailable()); },
            QStringLiteral("サーバーに接続できません。しばらくしてから再度お試しください。") },
        { "not an administrator", [&] { world.signInAndLoad(member); }, QStringLiteral("管理者権限が必要です") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A round may leave the member signed in, so the next one starts by loading as the
        // administrator again.
        world.signInAndLoad(admin);
        TeamCustomPromptView view(*world.team.currentTeam(), world.team);
        view.show();
        // Runs after the view exists, so that the view is built in the normal state and just the
        // save meets the fault.
        c.arrange();
        save(view, QStringLiteral("Draft"));
        EXPECT_TRUE(view.hasChanges());
        EXPECT_TRUE(view.saveButton()->isEnabled());
        EXPECT_EQ(view.editor()->toPlainText(), QStringLiteral("Draft"));
        EXPECT_EQ(storedPrompt(), std::nullopt);
        EXPECT_EQ(view.errorLabel()->text(), c.shown);
        EXPECT_TRUE(view.errorLabel()->isVisibleTo(&view));

        // Emitted by hand: a restored connection alone does not take the message away.
        emit world.team.connectionRestored();
        EXPECT_FALSE(view.errorLabel()->isHidden());
    }

    // The next attempt that succeeds leaves no failure behind.
    world.signInAndLoad(admin);
    TeamCustomPromptView view(*world.team.currentTeam(), world.team);
    view.show();
    // One failure is queued, so the second click, with the same text, gets through.
    world.faults->failNext(cloud::CloudCall::updateDocument, 1, TeamTest::unavailable());
    save(view, QStringLiteral("Draft"));
    ASSERT_TRUE(view.errorLabel()->isVisibleTo(&view));
    // Pressed directly, without the helper, because the retry must work with no new edit.
    QTest::mouseClick(view.saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !view.isSaving(); }));
    EXPECT_TRUE(view.errorLabel()->isHidden());
    EXPECT_EQ(storedPrompt(), QStringLiteral("Draft"));
}

// A prompt stored elsewhere shows when the user has nothing unsaved; under an unsaved edit the
// edit stays and the box shows what was stored, until the user loads it, saves over it, or
// types the stored text.
TEST_F(TeamCustomPromptViewTest, AChangeMadeElsewhereShowsWithoutTakingAnUnsavedEdit)
{
    world.signInAndLoad(admin);
    TeamSettingsView tab(world.services());
    tab.show();
    TeamCustomPromptView* view = tab.customPromptView();
    // Writes past the view and the team service, as another administrator's device would, then
    // waits until the change is published here. The view has to stay the same object, since the
    // test goes on using its pointer.
    const auto storeElsewhere = [&](const QString& text) {
        await(world.db().updateDocument(
            TeamTest::Collection::teams, teamId, { { TeamData::Key::customPrompt, cloud::FieldValue(text) } }));
        ASSERT_TRUE(waitUntil([&] { return world.team.currentTeam()->customPrompt == text; }));
        ASSERT_EQ(tab.customPromptView(), view);
    };

    // With no unsaved edit the box simply takes the new text and no notice appears.
    storeElsewhere(QStringLiteral("Theirs"));
    EXPECT_EQ(view->editor()->toPlainText(), QStringLiteral("Theirs"));
    EXPECT_FALSE(view->saveButton()->isEnabled());
    EXPECT_TRUE(view->changedNotice()->isHidden());

    // Three ways to settle the conflict. The value numbers the texts ("Mine 0", "Theirs 0", then 1
    // and 2), so a round never starts from text that the round before it stored.
    enum class Then { load, save, typeTheirs };
    for (const Then then : { Then::load, Then::save, Then::typeTheirs }) {
        SCOPED_TRACE(static_cast<int>(then));
        const QString mine = QStringLiteral("Mine %1").arg(static_cast<int>(then));
        view->editor()->setPlainText(mine);
        const QString theirs = QStringLiteral("Theirs %1").arg(static_cast<int>(then));
        // The edit is already in the box here; in the opposite order the view would just show the
        // new text.
        storeElsewhere(theirs);
        EXPECT_EQ(view->editor()->toPlainText(), mine);
        EXPECT_TRUE(view->changedNotice()->isVisibleTo(view));
        EXPECT_EQ(view->changedPromptLabel()->text(), theirs);
        EXPECT_TRUE(view->saveButton()->isEnabled());
        // Whichever way is taken, the box ends up equal to the stored prompt, which is what hides
        // the notice and disables Save.
        switch (then) {
        case Then::load:
            QTest::mouseClick(view->loadChangedButton(), Qt::LeftButton);
            EXPECT_EQ(view->editor()->toPlainText(), theirs);
            break;
        case Then::save:
            // Seen, and replaced knowingly.
            save(*view, mine);
            EXPECT_EQ(storedPrompt(), mine);
            break;
        case Then::typeTheirs:
            view->editor()->setPlainText(theirs);
            break;
        }
        EXPECT_TRUE(view->changedNotice()->isHidden());
        EXPECT_FALSE(view->saveButton()->isEnabled());
        // After the save branch the published team can still be behind the store; a late arrival
        // would disturb the next round.
        ASSERT_TRUE(waitUntil([&] { return world.team.currentTeam()->customPrompt == storedPrompt(); }));
    }

    // The prompt removed elsewhere says so instead of showing an empty line.
    view->editor()->setPlainText(QStringLiteral("Draft"));
    // Deletes the field instead of storing an empty text. The helper above cannot do this, as it
    // writes a string and waits for an equal one.
    await(world.db().updateDocument(
        TeamTest::Collection::teams, teamId, { { TeamData::Key::customPrompt, cloud::FieldValue::deleteField() } }));
    ASSERT_TRUE(waitUntil([&] { return view->changedNotice()->isVisibleTo(view); }));
    EXPECT_EQ(view->changedPromptLabel()->text(), QStringLiteral("(プロンプトなし)"));
}

// Saving with the keyboard leaves the focus in the editor, not on the next button of the tab
// (which is the one that leaves the team).
TEST_F(TeamCustomPromptViewTest, TheFocusStaysInTheEditorAfterASave)
{
    world.signInAndLoad(admin);
    TeamSettingsView tab(world.services());
    tab.show();
    tab.activateWindow();
    // Qt reports a focus widget just for the active window, so the check at the end depends on
    // this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&tab));
    TeamCustomPromptView* view = tab.customPromptView();
    view->editor()->setFocus();
    QTest::keyClicks(view->editor(), QStringLiteral("Short"));
    // Space presses the focused button. A successful save disables it, and Qt then moves the focus
    // on from a disabled widget unless the view sets it.
    view->saveButton()->setFocus();
    QTest::keyClick(view->saveButton(), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return !view->isSaving(); }));
    EXPECT_EQ(storedPrompt(), QStringLiteral("Short"));
    EXPECT_EQ(QApplication::focusWidget(), view->editor());
    EXPECT_FALSE(view->editor()->accessibleName().isEmpty());
}

// The next reply request of a member (here the administrator) carries the saved text, ahead of the
// member's own instruction. The app reads the shared prompt from the published team.
TEST_F(TeamCustomPromptViewTest, TheNextReplyRequestCarriesTheSavedTextAheadOfTheOwnInstruction)
{
    // Keeps the settings in a file of their own; declared first, so the folder goes after the
    // objects that use it.
    QTemporaryDir dir;
    AppSettings appSettings { dir.filePath(QStringLiteral("Quibly.ini")) };
    AuthService auth { *world.cloud };
    // Looks the prompt up at the time of the call, so a prompt saved later is seen without
    // rebuilding anything; no team gives no prompt.
    ServiceAccountsGateway accounts { auth, world.users, [this] {
                                         const std::optional<TeamData>& team = world.team.currentTeam();
                                         return team ? team->customPrompt : std::nullopt;
                                     } };
    NetworkService network { NetworkService::Monitoring::manual };
    ReplyDesktopFakes<SelectionReaderFake> desktop;

    world.signInAndLoad(admin);
    // A second auth service on the same backend, which takes over the session opened by the line
    // above; the login is awaited below.
    auth.initialize();
    AppDependencies deps;
    deps.settings = &appSettings;
    deps.environmentApiKey = QStringLiteral("AIzaTEST-team-prompt");
    deps.accounts = &accounts;
    deps.network = &network;
    // Has to come before the move into AppState, after which deps is no longer usable.
    desktop.wire(deps, ReplyDesktopFakes<SelectionReaderFake>::Retries::withoutWaiting);
    AppState state(std::move(deps));
    ASSERT_TRUE(waitUntil([&] { return auth.isLoggedIn(); }));
    state.setCustomPrompt(QStringLiteral("短く"));

    // Text of the first part of the first content in a recorded request. A missing level gives an
    // empty string, so the check for the own instruction also proves that the text was found.
    const auto promptOf = [&](int request) {
        const QJsonObject body = QJsonDocument::fromJson(desktop.server.requests().at(request).body).object();
        return body[QStringLiteral("contents")][0][QStringLiteral("parts")][0][QStringLiteral("text")].toString();
    };
    // The first request goes out before any shared prompt exists, as the case to compare with.
    desktop.server.enqueue(GeminiServerFake::Response::reply(QStringLiteral("はい")));
    await(state.generateReply(QStringLiteral("よろしくお願いします"), std::nullopt));
    ASSERT_EQ(desktop.server.requestCount(), 1);
    EXPECT_FALSE(promptOf(0).contains(QStringLiteral("【チーム共通指示】")));
    EXPECT_TRUE(promptOf(0).contains(QStringLiteral("【個人指示】短く")));

    TeamSettingsView tab(world.services());

    tab.show();
    save(*tab.customPromptView(), QStringLiteral("敬語で"));
    // The gateway reads the published team, not the store, so a request sent earlier could still
    // miss the prompt.
    ASSERT_TRUE(waitUntil([&] { return world.team.currentTeam()->customPrompt == QStringLiteral("敬語で"); }));

    desktop.server.enqueue(GeminiServerFake::Response::reply(QStringLiteral("承知いたしました")));
    await(state.generateReply(QStringLiteral("よろしくお願いします"), std::nullopt));
    ASSERT_EQ(desktop.server.requestCount(), 2);
    // One string checks both texts, their order and the line break between them.
    EXPECT_TRUE(promptOf(1).contains(QStringLiteral("【チーム共通指示】敬語で\n【個人指示】短く")));
}

} // namespace
