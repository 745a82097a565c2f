/*
 * Drives the sections of the general tab through clicks, key presses and widget signals, against a
 * model fake that records updates, local saves and cloud writes. It checks both directions: a
 * user's action is recorded and shown, while a change that arrives through the model moves the
 * widgets and is not recorded again. Sections get the model directly or the bundle of services
 * that the fixture fills with fakes and a real updater. Cloud writes finish later than the edit
 * that caused them, so a test waits for the sync queue before it reads the cloud copy.
 */
#include "support/screens/GeneralSettingsModelFake.h"

#include "app/update/SparkleUpdater.h"
#include "common/ReplyTone.h"
#include "screens/settings/general/AccountSection.h"
#include "screens/settings/general/GeneralSettingsSyncQueue.h"
#include "screens/settings/general/GeneralSettingsView.h"
#include "screens/settings/general/NameTextField.h"
#include "screens/settings/general/PromptEditorSection.h"
#include "screens/settings/general/ReplySettingsNames.h"
#include "screens/settings/general/ReplySettingsPickers.h"
#include "screens/settings/general/SoundSettingsSection.h"
#include "screens/settings/general/UpdateSettingsSection.h"
#include "support/AppLogCapture.h"
#include "support/TestUtils.h"
#include "support/fakes/LaunchAtLoginFake.h"
#include "support/fakes/SoundPlayerFake.h"
#include "ui/FormPage.h"
#include "ui/SectionBox.h"
#include "ui/SegmentedControl.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

using namespace std::chrono_literals;

namespace {

// Typed text that QTest cannot express as key codes (an ideographic space).
void typeText(QWidget* widget, const QString& text)
{
    // The key code is 0 because only the text counts: a line edit inserts the text the event
    // carries. sendEvent() delivers at once and takes no ownership, so the event can live on the
    // stack.
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &press);
}

// The services bundle holds plain pointers to the members above it, so a section built from it
// must not outlive the fixture.
class GeneralSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LocalizationService::shared().setCurrentLanguage(AppLanguage::japanese);
        SparkleUpdater::Environment env;
        env.settingsPath = dir.filePath(QStringLiteral("updater.ini"));
        // Far longer than a test lasts, which keeps the first scheduled check from starting in the
        // middle of one.
        env.firstCheckDelay = 10min;
        env.currentVersion = QStringLiteral("1.0.0");
        env.log = [](const QString&) {};
        updater = std::make_unique<SparkleUpdater>(env);
        services.model = &model;
        services.updater = updater.get();
        services.launchAtLogin = &launchAtLogin;
        services.soundPlayer = &player;
        // Addresses are collected instead of being opened, so that a test can compare them and no
        // browser starts.
        services.openUrl = [this](const QUrl& url) { opened.append(url); };
        services.siteUrl = QStringLiteral("https://quibly.example");
    }
    // Several tests switch the shared language, which would otherwise carry over into the next
    // test of the same process.
    void TearDown() override { LocalizationService::shared().setCurrentLanguage(AppLanguage::japanese); }

    // Gives false when the queue is still writing as the wait runs out, so callers assert the
    // result before they read the cloud copy.
    bool waitForSync()
    {
        return TestUtils::waitUntil([&] { return !model.syncQueue().isWriting(); });
    }

    QTemporaryDir dir;
    GeneralSettingsModelFake model;
    std::unique_ptr<SparkleUpdater> updater;
    LaunchAtLoginFake launchAtLogin;
    SoundPlayerFake player;
    QList<QUrl> opened;
    GeneralTabServices services;
};

} // namespace

TEST_F(GeneralSettingsTest, AddingANameWithReturnTrimsSavesSyncsAndEmptiesTheField)
{
    model.names = { QStringLiteral("Hanako") };
    ReplySettingsNames names(model);
    names.show();
    names.activateWindow();
    // A widget reports focus only in an active window, and the focus check after Return depends on
    // it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&names));
    names.nameField()->setFocus();
    QTest::keyClicks(names.nameField(), QStringLiteral("  Taro"));
    // The ideographic space has to be trimmed like an ordinary one: two spaces, "Taro" and U+3000
    // are stored as "Taro".
    typeText(names.nameField(), QStringLiteral("\u3000"));
    QTest::keyClick(names.nameField(), Qt::Key_Return);

    EXPECT_EQ(model.names, (QStringList { QStringLiteral("Hanako"), QStringLiteral("Taro") }));
    EXPECT_EQ(model.saves, 1);
    EXPECT_TRUE(names.nameField()->text().isEmpty());
    EXPECT_TRUE(names.newName().isEmpty());
    EXPECT_FALSE(names.addButton()->isEnabled());
    // Focus must stay in the emptied field, so the next name can be typed straight away.
    EXPECT_TRUE(names.nameField()->hasFocus());
    ASSERT_TRUE(waitForSync());
    ASSERT_TRUE(model.cloud.has_value());
    EXPECT_EQ(model.cloud->userNames, model.names);
}

// Two kinds of name are refused: one that is blank once trimmed, and one already in the list. Both
// leave the typed text where it is, so the user can correct it, and neither causes a save.
TEST_F(GeneralSettingsTest, RefusedNamesStayInTheField)
{
    model.names = { QStringLiteral("Taro") };
    ReplySettingsNames names(model);
    names.show();
    names.nameField()->setFocus();

    QTest::keyClicks(names.nameField(), QStringLiteral("   "));
    EXPECT_TRUE(names.addButton()->isEnabled()) << "only an exactly empty field disables the button";
    names.addButton()->click();
    EXPECT_EQ(names.nameField()->text(), QStringLiteral("   "));

    // clear() emits no textEdited; the keystrokes that follow report the new text.
    names.nameField()->clear();
    QTest::keyClicks(names.nameField(), QStringLiteral("Taro"));
    QTest::keyClick(names.nameField(), Qt::Key_Return);
    EXPECT_EQ(names.nameField()->text(), QStringLiteral("Taro"));
    EXPECT_EQ(model.names, QStringList { QStringLiteral("Taro") });
    EXPECT_EQ(model.saves, 0);
}

TEST_F(GeneralSettingsTest, RemoveButtonRemovesEveryCopyOfTheName)
{
    model.names = { QStringLiteral("Taro"), QStringLiteral("Hanako"), QStringLiteral("Taro") };
    ReplySettingsNames names(model);
    names.show();
    // Makes sure that all three rows, duplicates included, have a button before one of them is
    // clicked.
    ASSERT_NE(names.removeButton(2), nullptr);
    // Removal goes by name and not by row: clicking row 0 of Taro, Hanako, Taro also drops row 2,
    // and both go in one save.
    names.removeButton(0)->click();
    EXPECT_EQ(model.names, QStringList { QStringLiteral("Hanako") });
    EXPECT_EQ(model.saves, 1);
    QApplication::processEvents(); // the old rows go
    ASSERT_NE(names.removeButton(0), nullptr);
    // With one name left only index 0 has a button; a higher index gives null.
    EXPECT_EQ(names.removeButton(1), nullptr);
}

TEST_F(GeneralSettingsTest, NamesFromTheCloudShowWithoutSaving)
{
    ReplySettingsNames names(model);
    // Stands for names that arrive from the cloud. Were they saved or sent back, every incoming
    // change would cause another write.
    model.applyFromCloud({ QStringLiteral("A"), QStringLiteral("B") }, QString());
    QApplication::processEvents();
    EXPECT_NE(names.removeButton(1), nullptr);
    EXPECT_EQ(model.saves, 0);
    EXPECT_EQ(model.cloudWritesStarted, 0);
}

TEST_F(GeneralSettingsTest, SlowFirstCloudWriteNeverLandsAfterALaterEdit)
{
    // The first write is slow and the later ones are quick, so writes running side by side would
    // leave the oldest text in the cloud.
    model.cloudDelays = { 150ms, 5ms, 5ms };
    PromptEditorSection prompt(model);
    for (const QString& text : { QStringLiteral("a"), QStringLiteral("ab"), QStringLiteral("abc") })
        ASSERT_TRUE(prompt.setCustomPrompt(text));
    ReplySettingsNames names(model);
    names.nameField()->setText(QStringLiteral("Taro"));
    // setText() does not emit textEdited, so the signal that tells the section about the name is
    // raised by hand.
    emit names.nameField()->textEdited(QStringLiteral("Taro"));
    names.addName();

    ASSERT_TRUE(waitForSync());
    ASSERT_FALSE(model.cloudWritesLanded.isEmpty());
    EXPECT_EQ(model.cloud->customPrompt, QStringLiteral("abc"));
    EXPECT_EQ(model.cloud->userNames, QStringList { QStringLiteral("Taro") });
    // Three prompts and one name are four edits, but only two writes land: the first, and a
    // follow-up that must carry both "abc" and "Taro".
    EXPECT_EQ(model.cloudWritesLanded.size(), 2) << "edits during a write fold into one follow-up";
    EXPECT_EQ(model.saves, 4) << "every accepted edit still saves locally at once";
}

TEST_F(GeneralSettingsTest, LanguagePickerActsOnUserClicksOnly)
{
    ReplySettingsPickers pickers(model);
    SegmentedControl* picker = pickers.languagePicker();
    // The segments stand for Japanese, English and Chinese in that order, and the picker starts on
    // the language set in the fixture.
    EXPECT_EQ(picker->currentIndex(), 0);

    picker->segmentButton(0)->click(); // the current one
    EXPECT_TRUE(model.updates.isEmpty());

    // The click must be recorded and also take effect at once: the section header and the tone
    // segments below are read with no event loop in between.
    picker->segmentButton(1)->click();
    EXPECT_EQ(model.updates, QStringList { QStringLiteral("language:English") });
    EXPECT_EQ(pickers.languageSection()->headerLabel()->text(), QStringLiteral("Display Language"));
    EXPECT_EQ(pickers.tonePicker()->segmentText(4), QStringLiteral("Match Selected"));

    // A language arriving from elsewhere moves the picker and records nothing.
    model.language = AppLanguage::chinese;
    // Assigning the fake's field announces nothing, so the signal is sent by hand.
    emit model.selectedLanguageChanged();
    EXPECT_EQ(picker->currentIndex(), 2);
    EXPECT_EQ(model.updates.size(), 1);
}

TEST_F(GeneralSettingsTest, UnknownStoredToneSelectsNoSegmentUntilPicked)
{
    // The tone is stored as text, so it can hold a value that matches no segment. The picker then
    // shows no choice, index -1, and leaves the stored value alone until the user picks one.
    model.tone = QStringLiteral("sarcastic");
    ReplySettingsPickers pickers(model);
    SegmentedControl* picker = pickers.tonePicker();
    for (int i = 0; i < picker->count(); ++i)
        EXPECT_FALSE(picker->segmentButton(i)->isChecked()) << i;

    EXPECT_EQ(picker->currentIndex(), -1);

    picker->segmentButton(0)->click(); // any segment is a pick while none is chosen
    ASSERT_EQ(model.updates.size(), 1);
    EXPECT_EQ(model.tone, QStringLiteral("polite"));
    EXPECT_TRUE(picker->segmentButton(0)->isChecked());

    // Segment 0 was stored as "polite" and segment 5 is stored as "askEachTime". The second click
    // on the same segment must not add a third update.
    picker->segmentButton(5)->click();
    EXPECT_EQ(model.updates.last(), QStringLiteral("tone:askEachTime"));
    picker->segmentButton(5)->click();
    EXPECT_EQ(model.updates.size(), 2) << "picking the current tone records nothing";
}

TEST_F(GeneralSettingsTest, SoundSwitchPickerAndPreview)
{
    SoundSettingsSection sound(model, &player);
    // isVisible() is false for every child of a hidden parent, so the section has to be shown
    // before its rows can be checked.
    sound.show();
    EXPECT_TRUE(sound.soundRow()->isVisible());
    EXPECT_EQ(sound.descriptionLabel()->text(), QStringLiteral("透明感のあるクリスタルのような音"));

    // Turning the sound off hides both the picker row and the description row, and turning it on
    // again brings the picker row back.
    sound.soundSwitch()->click();
    EXPECT_EQ(model.updates, QStringList { QStringLiteral("sound:OFF") });
    EXPECT_FALSE(sound.soundRow()->isVisible());
    EXPECT_FALSE(sound.descriptionRow()->isVisible());

    sound.soundSwitch()->click();
    EXPECT_TRUE(sound.soundRow()->isVisible());

    // Choosing a sound changes the description and plays nothing.
    QComboBox* picker = sound.soundPicker();
    EXPECT_EQ(picker->count(), 14);
    EXPECT_EQ(picker->itemText(0), QStringLiteral("Glass（ガラス）"));
    // A combo box emits activated for a user's choice only, so the test raises it by hand. This
    // does not move the box's own index; the section has to use the index in the signal.
    emit picker->activated(1);
    EXPECT_EQ(model.updates.last(), QStringLiteral("selectedSound:Ping"));
    EXPECT_EQ(sound.descriptionLabel()->text(), QStringLiteral("シンプルで明るい通知音"));
    EXPECT_TRUE(player.played().isEmpty());
    emit picker->activated(1);
    // The three updates are the switch going off, the switch going on and the choice of Ping.
    EXPECT_EQ(model.updates.size(), 3) << "the current sound picked again records nothing";

    sound.previewButton()->click();
    EXPECT_EQ(player.played(), QStringList { QStringLiteral("Ping") });
}

TEST_F(GeneralSettingsTest, UpdatesSection)
{
    // An empty application version falls back to "1.0.0". The version belongs to the whole
    // process, so it is set explicitly before each check.
    QCoreApplication::setApplicationVersion(QString());
    EXPECT_EQ(UpdateSettingsSection::applicationVersion(), QStringLiteral("1.0.0"));
    QCoreApplication::setApplicationVersion(QStringLiteral("2.3.4"));

    // Set before the section is built, so the toggle must take its first state from the service.
    launchAtLogin.enabled = true;
    UpdateSettingsSection updates(*updater, &launchAtLogin);
    updates.show();
    EXPECT_EQ(updates.versionLabel()->text(), QStringLiteral("v2.3.4"));
    EXPECT_FALSE(updates.lastCheckRow()->isVisible()) << "no row before the first check";
    EXPECT_TRUE(updates.launchAtLoginToggle()->isChecked());

    // The starting state is not assumed: after the click the toggle and the updater only have to
    // agree. The next two lines check the other direction, from the updater to the toggle.
    updates.automaticChecksToggle()->click();
    EXPECT_EQ(updates.automaticChecksToggle()->isChecked(), updater->automaticallyChecksForUpdates());
    updater->setAutomaticallyChecksForUpdates(true);
    EXPECT_TRUE(updates.automaticChecksToggle()->isChecked());

    updates.launchAtLoginToggle()->click();
    EXPECT_FALSE(launchAtLogin.enabled);
    // The toggle is off at this point. The click asks for on, the service refuses, and the toggle
    // has to fall back to off instead of showing what was asked for.
    launchAtLogin.failing = true;
    updates.launchAtLoginToggle()->click();
    EXPECT_FALSE(updates.launchAtLoginToggle()->isChecked()) << "a failed change shows the real state";

    // Created before the click, so that the line logged by the click is captured.
    AppLogCapture log;
    updates.checkButton()->click();
    EXPECT_TRUE(log.lines().contains(QStringLiteral("🔄 手動アップデートチェック開始")));
}

TEST_F(GeneralSettingsTest, RelativeTimeOfTheLastCheck)
{
    const QDateTime now = QDateTime::currentDateTime();
    // The current time is passed in, so the result does not depend on how fast the test runs: 180
    // seconds back gives 3 minutes.
    EXPECT_EQ(UpdateSettingsSection::relativeTimeText(now.addSecs(-180), now), QStringLiteral("3分前"));
    LocalizationService::shared().setCurrentLanguage(AppLanguage::english);
    // Exactly one minute checks the singular form; the next line needs the plural.
    EXPECT_EQ(UpdateSettingsSection::relativeTimeText(now.addSecs(-60), now), QStringLiteral("1 minute ago"));
    EXPECT_EQ(UpdateSettingsSection::relativeTimeText(now.addSecs(-7200), now), QStringLiteral("2 hours ago"));
    LocalizationService::shared().setCurrentLanguage(AppLanguage::chinese);
    EXPECT_EQ(UpdateSettingsSection::relativeTimeText(now.addDays(-2), now), QStringLiteral("2天前"));
}

// The wait has to end exactly when the text changes: too long leaves an old text on screen, too
// short redraws the same one.
TEST_F(GeneralSettingsTest, TheLastCheckIsRedrawnWhenItsTextChanges)
{
    struct Case {
        qint64 elapsedMs;
        qint64 expectedMs;
    };
    const QDateTime then = QDateTime::currentDateTime();
    // The text moves in seconds below a minute, in minutes below an hour, in hours below a day and
    // then in days. At 5'400 ms the next step is at 6'000, so 600 remain; at 150'000 ms, two and a
    // half minutes, it is at 180'000, so 30'000 remain. The last case lies 5 ms past one full day
    // and waits for the second.
    const QList<Case> cases {
        { 0, 1'000 },
        { 5'400, 600 },
        { 59'999, 1 },
        { 60'000, 60'000 },
        { 150'000, 30'000 },
        { 3'599'000, 1'000 },
        { 3'600'000, 3'600'000 },
        { 86'400'000 + 5, 86'400'000 - 5 },
    };
    for (const Case& c : cases) {
        const QDateTime now = then.addMSecs(c.elapsedMs);
        const auto wait = UpdateSettingsSection::untilRelativeTimeChanges(then, now);
        EXPECT_EQ(wait.count(), c.expectedMs) << c.elapsedMs;
        // The text really changes at that moment, and not a millisecond earlier.
        EXPECT_EQ(UpdateSettingsSection::relativeTimeText(then, now.addMSecs(wait.count() - 1)),
            UpdateSettingsSection::relativeTimeText(then, now))
            << c.elapsedMs;
        EXPECT_NE(UpdateSettingsSection::relativeTimeText(then, now.addMSecs(wait.count())),
            UpdateSettingsSection::relativeTimeText(then, now))
            << c.elapsedMs;
    }
}

TEST_F(GeneralSettingsTest, AccountRowAndSignOut)
{
    AccountSection account(services);
    EXPECT_EQ(account.emailLabel()->text(), QStringLiteral("user@example.com"));

    AppLogCapture log;
    // A failed sign-out is logged with its reason and must leave the email showing, because the
    // user is still signed in.
    model.signOutFailure = QStringLiteral("offline");
    account.logoutButton()->click();
    // Lets a sign-out that finishes in the event loop do so before the log and the label are read.
    QApplication::processEvents();
    EXPECT_TRUE(log.lines().contains(QStringLiteral("❌ ログアウトエラー: offline")));
    EXPECT_EQ(account.emailLabel()->text(), QStringLiteral("user@example.com"));

    model.signOutFailure.reset();
    account.logoutButton()->click();
    QApplication::processEvents();
    EXPECT_TRUE(log.lines().contains(QStringLiteral("✅ ログアウト完了")));
    EXPECT_EQ(account.emailLabel()->text(), QStringLiteral("未ログイン"));

    // Signed out, the button still asks the account service.
    account.logoutButton()->click();
    QApplication::processEvents();
    // Counts all three clicks: the failed one, the successful one and the one made while signed
    // out.
    EXPECT_EQ(model.signOuts, 3);

    account.tutorialButton()->click();
    EXPECT_EQ(model.onboardingRequests, 1);
}

// The section is deleted by the very signal its own sign-out raises. Whatever runs after the
// sign-out must not touch the section any more, yet the success line still has to be logged.
TEST_F(GeneralSettingsTest, SignOutThatRemovesTheTabIsSafe)
{
    auto* account = new AccountSection(services);
    // The lambda owns the deletion, which is why the section has no parent and does not live on
    // the stack. As the section is also the connection's context, the connection ends with it.
    QObject::connect(&model, &GeneralSettingsModel::accountChanged, account, [account] { delete account; });
    // QPointer becomes null when its object is destroyed, so the deletion can be checked without
    // touching freed memory.
    QPointer<AccountSection> guard(account);
    AppLogCapture log;
    account->logoutButton()->click();
    QApplication::processEvents();
    EXPECT_TRUE(guard.isNull());
    EXPECT_TRUE(log.lines().contains(QStringLiteral("✅ ログアウト完了")));
}

TEST_F(GeneralSettingsTest, PrivacyPolicyOpensOnlyHttpsAddresses)
{
    AccountSection account(services);
    account.privacyPolicyButton()->click();
    EXPECT_EQ(opened, QList<QUrl> { QUrl(QStringLiteral("https://quibly.example/privacypolicy")) });

    struct Row {
        const char* site;
        const char* expected; // empty: nothing opens
    };
    // A trailing slash must not produce a double one. Plain http, a missing scheme, an empty text,
    // a script scheme and https without a host all give no address.
    for (const Row row : { Row { "https://quibly.app", "https://quibly.app/privacypolicy" },
             Row { "https://quibly.app/", "https://quibly.app/privacypolicy" }, Row { "http://quibly.app", "" },
             Row { "quibly.app", "" }, Row { "", "" }, Row { "javascript:alert(1)", "" }, Row { "https://", "" } }) {
        const auto url = GeneralTabServices::privacyPolicyUrl(QString::fromUtf8(row.site));
        // No address is compared as an empty string, which QString treats as equal to a null one.
        EXPECT_EQ(url ? url->toString() : QString(), QString::fromUtf8(row.expected)) << row.site;
    }
}

// The window that opens on this tab shows its first screenful first; the sections below it
// must still come, once, in their place between the prompt and the end of the form.
TEST_F(GeneralSettingsTest, LowerSectionsComeOnceTheTabHasBeenPainted)
{
    // Has to be set before the view is built, which is when the view decides whether to hold the
    // lower sections back.
    services.buildLowerSectionsAfterPaint = true;
    GeneralSettingsView view(services);
    EXPECT_EQ(view.sound(), nullptr);
    view.resize(600, 500);
    view.show();
    // Showing the view leads to its first paint; the sections may come a little later, so the test
    // waits for all three.
    ASSERT_TRUE(TestUtils::waitUntil([&] { return view.sound() && view.updates() && view.account(); }));
    auto* layout = qobject_cast<QBoxLayout*>(view.form()->content()->layout());
    ASSERT_NE(layout, nullptr);
    // Each section must directly follow the one before it; sections merely appended to the form
    // would end up behind the stretch.
    const QList<QWidget*> order { view.promptEditor(), view.sound(), view.updates(), view.account() };
    for (qsizetype i = 1; i < order.size(); ++i)
        EXPECT_EQ(layout->indexOf(order[i]), layout->indexOf(order[i - 1]) + 1) << i;
    EXPECT_EQ(layout->indexOf(view.account()), layout->count() - 2) << "the stretch stays last";
    EXPECT_TRUE(view.sound()->isVisibleTo(&view));
    SoundSettingsSection* first = view.sound();
    // Asks for one more paint and allows it time to happen. Sections built on every paint would
    // show up here as a different pointer.
    view.update();
    TestUtils::pause(50);
    EXPECT_EQ(view.sound(), first) << "built once";
}

TEST_F(GeneralSettingsTest, WholeTabFollowsTheLanguageWhereItShould)
{
    // The delayed building is not switched on here, so the lower sections exist as soon as the
    // view is constructed, without being shown.
    GeneralSettingsView view(services);
    view.pickers()->languagePicker()->segmentButton(1)->click();
    EXPECT_EQ(view.names()->section()->headerLabel()->text(), QStringLiteral("Your Name"));
    EXPECT_EQ(view.names()->addButton()->text(), QStringLiteral("Add"));
    EXPECT_EQ(view.promptEditor()->section()->headerLabel()->text(), QStringLiteral("Custom Prompt"));
    // The lower sections' key texts follow too, and the name field keeps the placeholder it was
    // made with.
    EXPECT_EQ(view.sound()->section()->headerLabel()->text(), QStringLiteral("Sound"));
    EXPECT_EQ(view.account()->accountSection()->headerLabel()->text(), QStringLiteral("Account"));
    // Still the Japanese text from the fixture, although the labels around it are now English.
    EXPECT_EQ(view.names()->nameField()->placeholderText(), QStringLiteral("名前を入力"));
}
