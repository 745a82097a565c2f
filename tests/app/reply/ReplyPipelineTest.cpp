// The reply pipeline with the real Gemini client against a loopback fake of the service;
// the desktop parts (selection, notifications, sounds, tone panel) are fakes.

#include "app/AppSettings.h"
#include "app/AppState.h"
#include "app/gemini/GeminiError.h"
#include "app/gemini/GeminiPrompt.h"
#include "app/gemini/GeminiService.h"
#include "app/network/NetworkService.h"
#include "app/reply/ClipboardCopyCapture.h"
#include "app/reply/FloatingToastService.h"
#include "app/reply/ReplyErrorTexts.h"
#include "common/BreadcrumbRing.h"
#include "common/LocalizationService.h"
#include "support/fakes/ClipboardTargetReaderFake.h"
#include "support/fakes/ModifierMonitorFake.h"
#include "support/fakes/NotifierFake.h"
#include "support/fakes/SecretStoreFake.h"
#include "support/fakes/SelectionReaderFake.h"
#include "support/fakes/SoundPlayerFake.h"

#include "support/AppLogCapture.h"
#include "support/AppStateTestSupport.h"
#include "support/GeminiServerFake.h"
#include "support/TestUtils.h"

#include <QClipboard>
#include <QCoro/QCoroTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// The same value is handed in as the environment key, put into the keyring fake, expected in the
// request header and searched for in the logs. It must therefore be distinctive enough not to turn
// up in other text by chance.
const QString kApiKey = QStringLiteral("AIzaTEST-pipeline-key");

// A player whose sounds are all missing: only the bell is left.
class SilentSoundPlayer final : public SoundPlayer {
public:
    // False tells the caller that the sound did not play, which is what sends
    // playCompletionSound() on to beep().
    bool play(const QString&) override { return false; }
    void beep() override { ++beeps; }
    int beeps = 0;
};

// The fixture owns what AppState only points to. Each test creates its state locally through
// make(), so the state is gone before these members are. Fakes are set up before or after make(),
// depending on when their value is read.
class ReplyPipelineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The language service is shared by the whole process, so each test starts by setting it
        // to Japanese, the language of most literals expected below.
        LocalizationService::shared().setCurrentLanguage(AppLanguage::japanese);
        // A known content, so that a test can tell an untouched clipboard from one that was
        // written to.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    }

    // Builds a state from the fixture's present values. keyStore, soundPlayer and transferTimeout
    // are read here, once, so a test sets them before the call. toneAnswer and tonePanel are read
    // through this when a tone is asked for, and can still change afterwards.
    std::unique_ptr<AppState> make()
    {
        AppDependencies deps;
        deps.settings = &appSettings;
        deps.environmentApiKey = kApiKey;
        // With a key store the environment key is taken away again, so the store is the only place
        // the key can come from.
        if (keyStore) {
            deps.secretStore = keyStore;
            deps.environmentApiKey.reset();
        }
        deps.accounts = &accounts;
        deps.network = &network;
        deps.modifierMonitor = &monitor;
        deps.reply.selection = &selection;
        deps.reply.clipboardCapture = &capture;
        deps.reply.toasts = &toasts;
        deps.reply.soundPlayer = soundPlayer;
        deps.reply.selectTone = [this]() -> QCoro::Task<std::optional<ReplyTone>> {
            // Counted before the answer is known, so a panel that gets cancelled counts as well.
            ++toneRequests;
            if (tonePanel) {
                QCoro::Task<std::optional<ReplyTone>> asking = tonePanel();
                co_return co_await std::move(asking);
            }
            co_return toneAnswer;
        };
        GeminiService::Settings gemini = GeminiService::Settings::standard();
        gemini.baseUrl = server.baseUrl();
        gemini.transferTimeout = transferTimeout;
        // Takes the place of the real pause between attempts: the wait is noted and the coroutine
        // returns at once. Tests can check the back-off of seconds without spending them.
        gemini.sleeper = [this](std::chrono::milliseconds wait) -> QCoro::Task<void> {
            waits.append(wait);
            co_return;
        };
        deps.reply.gemini = std::make_shared<GeminiService>(std::move(gemini));
        auto state = std::make_unique<AppState>(std::move(deps));
        QCoreApplication::processEvents(); // the subscriptions' first values
        return state;
    }

    // Reads contents[0].parts[0].text from the body of a recorded request. The index has to be
    // below server.requestCount(). A missing step in the JSON yields an empty value rather than a
    // crash, so the result is then an empty string.
    QString promptOf(int request) const
    {
        const QJsonObject body = QJsonDocument::fromJson(server.requests().at(request).body).object();
        return body.value(QStringLiteral("contents"))
            .toArray()
            .at(0)
            .toObject()
            .value(QStringLiteral("parts"))
            .toArray()
            .at(0)
            .toObject()
            .value(QStringLiteral("text"))
            .toString();
    }

    QString clipboardText() const { return QGuiApplication::clipboard()->text(); }

    // The notifications posted since the last mark.
    void markNotifications() { m_mark = notifier.bodies().size(); }
    QStringList notifications() const { return notifier.bodies().mid(m_mark); }

    // Members are initialised in the order they are declared. The folder has to come before the
    // settings files placed in it, just as clipboardOwner precedes capture and notifier precedes
    // toasts.
    QTemporaryDir dir;
    QSettings settings { dir.filePath(QStringLiteral("Quibly.ini")), QSettings::IniFormat };
    AppSettings appSettings { dir.filePath(QStringLiteral("Quibly.ini")) };
    AccountsGatewayFake accounts;
    // Null: the key comes from the environment.
    SecretStore* keyStore = nullptr;
    // The connection state is given by the test through handlePathUpdate() and does not depend on
    // the machine's own network.
    NetworkService network { NetworkService::Monitoring::manual };
    ModifierMonitorFake monitor;
    SelectionReaderFake selection;
    ClipboardTargetReaderFake clipboardOwner;
    ClipboardCopyCapture capture { QGuiApplication::clipboard(), &clipboardOwner };
    NotifierFake notifier;
    FloatingToastService toasts { notifier };
    SoundPlayerFake sounds;
    // A pointer of its own, so that a test can put in another player before it calls make().
    SoundPlayer* soundPlayer = &sounds;
    GeminiServerFake server;
    TelemetryCapture telemetry;
    // No value means that the user cancelled the panel.
    std::optional<ReplyTone> toneAnswer = ReplyTone::casual;
    // When set, asked instead of answering with toneAnswer.
    std::function<QCoro::Task<std::optional<ReplyTone>>()> tonePanel;
    int toneRequests = 0;
    // The pauses the client asked for between attempts, in order, as noted by the sleeper in
    // make().
    QList<std::chrono::milliseconds> waits;
    // Generous unless a test wants them to run out: what is to answer in time does so however
    // busy the machine.
    std::chrono::milliseconds transferTimeout = std::chrono::milliseconds(TestUtils::generousWaitMs);

private:
    // Index of the first notification that counts. It is zero until the first mark, so a test that
    // sets no mark sees everything posted since the fixture was built.
    qsizetype m_mark = 0;
};

} // namespace

// The whole way of a successful request, with the selection read directly and the saved tone used.
// It pins down each visible result: clipboard, notification, sound, usage count, prompt, log and
// telemetry.
TEST_F(ReplyPipelineTest, ASelectedMessageBecomesAReplyOnTheClipboard)
{
    selection.selectedText = QStringLiteral("明日の会議は10時からでよろしいですか？");
    selection.applicationName = QStringLiteral("Mail");
    server.enqueue(GeminiServerFake::Response::reply(QStringLiteral("はい、10時で問題ありません。")));
    auto state = make();
    state->setUserNames({ QStringLiteral("山田"), QStringLiteral("Yamada") });
    state->setCustomPrompt(QStringLiteral("短く"));

    // Starts after make(), which keeps the lines written while the state starts up out of the
    // capture.
    AppLogCapture log;
    TestUtils::await(state->handleDoubleTap());

    EXPECT_EQ(clipboardText(), QStringLiteral("はい、10時で問題ありません。"));
    // The application's name is put before the reply with a full-width colon.
    EXPECT_EQ(notifications(), QStringList { QStringLiteral("Mail：はい、10時で問題ありません。") });
    EXPECT_EQ(sounds.played(), QStringList { QStringLiteral("Glass") });
    EXPECT_EQ(accounts.incrementCalls, 1);
    EXPECT_EQ(state->lastGeneratedReply(), QStringLiteral("はい、10時で問題ありません。"));
    EXPECT_FALSE(state->isGenerating());
    EXPECT_EQ(state->errorMessage(), std::nullopt);
    EXPECT_EQ(selection.copyCount, 0); // the selection was read directly

    ASSERT_EQ(server.requestCount(), 1);
    EXPECT_EQ(server.requests().at(0).header("x-goog-api-key"), kApiKey.toUtf8());
    const QString prompt = promptOf(0);
    EXPECT_TRUE(prompt.contains(QStringLiteral("明日の会議は10時からでよろしいですか？")));
    EXPECT_TRUE(prompt.contains(QStringLiteral("山田")));
    // Both names were set, but the prompt for this Japanese message carries 山田 and leaves the
    // Latin spelling out.
    EXPECT_FALSE(prompt.contains(QStringLiteral("Yamada")));
    EXPECT_TRUE(prompt.contains(QStringLiteral("【個人指示】短く")));
    EXPECT_TRUE(prompt.contains(QStringLiteral("Mail")));

    const QStringList lines = log.lines();
    const QStringList expected {
        QStringLiteral("🔸 Action: ダブルタップ検出 | トリガーキー: Control"),
        QStringLiteral("📱 使用中のアプリ: Mail"),
        QStringLiteral("🔄 generateReply 開始: 明日の会議は10時からでよろしいですか？..."),
        QStringLiteral("📱 アプリコンテキスト: Mail"),
        QStringLiteral("✅ ログイン済み"),
        QStringLiteral("✅ APIキー設定済み"),
        QStringLiteral("✅ 保存済みトーン使用: polite"),
        QStringLiteral("🚀 AI生成開始..."),
        QStringLiteral("✅ AI生成完了: はい、10時で問題ありません。..."),
        QStringLiteral("✅ クリップボードにコピー完了"),
        QStringLiteral("🔔 生成完了サウンドを再生: ") + displayName(CompletionSound::glass),
    };
    // Keeps only the captured lines that are among the expected ones, then compares the two lists.
    // Unrelated lines do no harm, while an expected line that is missing, repeated or out of order
    // makes the test fail.
    QStringList ours;
    for (const QString& line : lines) {
        if (expected.contains(line))
            ours.append(line);
    }
    EXPECT_EQ(ours, expected);
    // Compared as a whole list, so an extra event, one sent at start included, would fail here
    // too.
    EXPECT_EQ(telemetry.eventNames(),
        (QStringList { QStringLiteral("double_tap_detected"), QStringLiteral("reply_generated") }));
    const QJsonObject generated = telemetry.lastEvent(QStringLiteral("reply_generated"));
    EXPECT_EQ(generated.value(QStringLiteral("tone")).toString(), QStringLiteral("polite"));
    EXPECT_EQ(generated.value(QStringLiteral("success")).toBool(), true);
    EXPECT_EQ(generated.value(QStringLiteral("output_language")).toString(), QStringLiteral("日本語"));
}

// The rows also fix the order of the checks. Offline and signed out gives only the offline message
// and does not open the settings window, and a tone set to ask each time opens no panel while the
// request is stopped by the connection or the login.
TEST_F(ReplyPipelineTest, EveryStopEndsTheRequestBeforeTheServiceIsAsked)
{
    struct Case {
        const char* name;
        bool online;
        bool signedIn;
        bool hasKey;
        const char* tone;
        AppLanguage language;
        // No value for a cancelled tone panel: that stop is silent, with neither a message nor a
        // notification.
        std::optional<QString> errorMessage;
        QStringList notifications;
        // Only the signed-out rows expect 1, since a missing login also asks for the settings
        // window to be shown. A missing key does not.
        int settingsWindowRequests;
        int toneRequests;
    };
    const QString offline = QStringLiteral("インターネットに接続されていません\n接続を確認して再度お試しください");
    // This text does not follow the selected language: the row for English expects the same
    // Japanese string.
    const QString login = QStringLiteral("ログインが必要です");
    const QList<Case> cases {
        { "offline", false, true, true, "polite", AppLanguage::japanese, offline, { offline }, 0, 0 },
        { "offline and signed out", false, false, true, "polite", AppLanguage::japanese, offline, { offline }, 0, 0 },
        { "offline, ask each time", false, true, true, "askEachTime", AppLanguage::japanese, offline, { offline }, 0,
            0 },
        { "offline in English", false, true, true, "polite", AppLanguage::english,
            QStringLiteral("No internet connection\nPlease check your connection and try again"),
            { QStringLiteral("No internet connection\nPlease check your connection and try again") }, 0, 0 },
        { "signed out", true, false, true, "polite", AppLanguage::japanese, login, { login }, 1, 0 },
        { "signed out in English", true, false, true, "askEachTime", AppLanguage::english, login, { login }, 1, 0 },
        { "no key", true, true, false, "polite", AppLanguage::japanese, QStringLiteral("APIキーが設定されていません"),
            { QStringLiteral("APIキーが設定されていません") }, 0, 0 },
        { "no key in Chinese", true, true, false, "polite", AppLanguage::chinese, QStringLiteral("未设置API密钥"),
            { QStringLiteral("未设置API密钥") }, 0, 0 },
        { "tone cancelled", true, true, true, "askEachTime", AppLanguage::japanese, std::nullopt, {}, 0, 1 },
    };
    // A panel that does open is cancelled. This matters only to the last row, the one that expects
    // a tone request.
    toneAnswer = std::nullopt;
    selection.selectedText = QStringLiteral("hello");
    for (const Case& c : cases) {
        // The state is new for each row, but the network and the accounts fake are shared by the
        // rows, so both are set again each time.
        auto state = make();
        network.handlePathUpdate(c.online);
        // Lets events queued by the path update run before the request checks the connection.
        QCoreApplication::processEvents();
        accounts.loggedIn = c.signedIn;
        if (!c.hasKey)
            state->setApiKey(QString());
        state->setReplyTone(QString::fromUtf8(c.tone));
        state->setSelectedLanguage(c.language);
        // Set after the preparations, so that only what generateReply() posts is compared.
        markNotifications();
        QSignalSpy settingsWindow(state.get(), &AppState::showSettingsWindowRequested);
        toneRequests = 0;
        TestUtils::await(state->generateReply(QStringLiteral("x"), std::nullopt));
        EXPECT_EQ(state->errorMessage(), c.errorMessage) << c.name;
        EXPECT_EQ(notifications(), c.notifications) << c.name;
        EXPECT_EQ(settingsWindow.count(), c.settingsWindowRequests) << c.name;
        EXPECT_EQ(toneRequests, c.toneRequests) << c.name;
        EXPECT_FALSE(state->isGenerating()) << c.name;
        // The server and the accounts fake count across the rows, so a request or a usage count
        // that slips through in one row also shows in the ones after it.
        EXPECT_EQ(server.requestCount(), 0) << c.name;
        EXPECT_EQ(accounts.incrementCalls, 0) << c.name;
    }
}

// A keyring still locked at login: the read at start times out, and the next double tap reads
// the key again instead of answering "no API key" until Quibly is restarted.
TEST_F(ReplyPipelineTest, AKeyReadThatTimedOutAtStartIsReadAgainByTheNextRequest)
{
    SecretStoreFake secrets;
    secrets.entries.insert(SecretStore::geminiApiKeyEntry, kApiKey);
    // The short timeout lets the read at start fail quickly; the test only has to wait for the
    // signal that the load has ended.
    secrets.setStalled(true, 20ms);
    keyStore = &secrets;
    auto state = make();
    QSignalSpy finished(state.get(), &AppState::apiKeyLoadFinished);
    ASSERT_TRUE(TestUtils::waitUntil([&] { return finished.count() == 1; }));
    // Finished does not mean known. A read that timed out leaves the key unknown, which differs
    // from knowing that there is none, and that is why the next request may try again.
    ASSERT_FALSE(state->isApiKeyKnown());

    secrets.setStalled(false);
    server.enqueue(GeminiServerFake::Response::reply(QStringLiteral("了解しました。")));
    TestUtils::await(state->generateReply(QStringLiteral("hello"), std::nullopt));
    // The key was read by generateReply() itself: nothing else in the test asked for it after the
    // store came back.
    EXPECT_EQ(state->apiKey(), kApiKey);
    EXPECT_EQ(state->errorMessage(), std::nullopt);
    ASSERT_EQ(server.requestCount(), 1);
    EXPECT_EQ(clipboardText(), QStringLiteral("了解しました。"));

    // Still locked: the stop is shown, not only published.
    auto locked = std::make_unique<SecretStoreFake>();
    // A second store that stays stalled for good, so the read made again by the request times out
    // as well.
    locked->setStalled(true, 20ms);
    keyStore = locked.get();
    auto second = make();
    QSignalSpy secondFinished(second.get(), &AppState::apiKeyLoadFinished);
    ASSERT_TRUE(TestUtils::waitUntil([&] { return secondFinished.count() == 1; }));
    // Notifications of the first half, its reply among them, are left behind by this mark.
    markNotifications();
    TestUtils::await(second->generateReply(QStringLiteral("hello"), std::nullopt));
    EXPECT_EQ(second->errorMessage(), QStringLiteral("APIキーが設定されていません"));
    EXPECT_EQ(notifications(), QStringList { QStringLiteral("APIキーが設定されていません") });
    // Still the one request of the first half: without a key the service is not asked.
    EXPECT_EQ(server.requestCount(), 1);
    // The state goes first, while the store it points to still exists. Clearing keyStore then
    // keeps the fixture from holding on to a local object.
    second.reset();
    keyStore = nullptr;
}

// Cancelling is no outcome of its own: it neither clears the last error nor replaces it. This
// holds only if generateReply() leaves the old message alone until the tone question has been
// answered.
TEST_F(ReplyPipelineTest, ACancelledTonePanelLeavesAnEarlierMessage)
{
    // The fallback answers whatever has no queued response. A 400 is final, so the first call ends
    // after one request and leaves an error message behind.
    server.setFallback(GeminiServerFake::Response::apiError(400, QStringLiteral("bad request")));
    auto state = make();
    TestUtils::await(state->generateReply(QStringLiteral("x"), std::nullopt));
    const auto earlier = state->errorMessage();
    ASSERT_TRUE(earlier.has_value());
    state->setReplyTone(QStringLiteral("askEachTime"));
    toneAnswer = std::nullopt;
    AppLogCapture log;
    TestUtils::await(state->generateReply(QStringLiteral("x"), std::nullopt));
    EXPECT_EQ(state->errorMessage(), earlier);
    EXPECT_TRUE(log.lines().contains(QStringLiteral("⚠️ トーン選択キャンセル")));
    // One request, from the first call. The cancelled one stopped before the service.
    EXPECT_EQ(server.requestCount(), 1);
}

// The saved setting is to ask each time, but both the prompt and the telemetry event must carry
// the tone that was picked, not the setting.
TEST_F(ReplyPipelineTest, AToneChosenInThePanelGoesIntoThePrompt)
{
    server.enqueue(GeminiServerFake::Response::reply(QStringLiteral("了解！")));
    auto state = make();
    state->setReplyTone(QStringLiteral("askEachTime"));
    toneAnswer = ReplyTone::casual;
    AppLogCapture log;
    TestUtils::await(state->generateReply(QStringLiteral("x"), std::nullopt));
    EXPECT_TRUE(log.lines().contains(QStringLiteral("✅ トーン選択完了: casual")));
    ASSERT_EQ(server.requestCount(), 1);
    // Compared with the text of the prompt builder itself, so a new wording of the instruction
    // does not break the test.
    EXPECT_TRUE(promptOf(0).contains(GeminiPrompt::toneInstruction(QStringLiteral("casual"), AppLanguage::japanese)));
    EXPECT_EQ(telemetry.lastEvent(QStringLiteral("reply_generated")).value(QStringLiteral("tone")).toString(),
        QStringLiteral("casual"));
}

// A 503 is worth another try. One attempt and three retries make four requests, with pauses that
// double from one second: 1, 2 and 4. After that the failure goes to the message, the
// notification, the log, the telemetry and the crash records.
TEST_F(ReplyPipelineTest, APersistentServerErrorIsRetriedThreeTimesThenReported)
{
    server.setFallback(GeminiServerFake::Response::plainStatus(503));
    auto state = make();
    QList<std::pair<bool, int>> retryStates;
    // Reads both values at the moment the count's signal arrives. isRetrying() must therefore be
    // up to date before the signal is sent: true with counts 1 to 3, and false when the count goes
    // back to 0.
    QObject::connect(state.get(), &AppState::currentRetryCountChanged, state.get(), [&] {
        retryStates.append({ state->isRetrying(), state->currentRetryCount() });
    });
    AppLogCapture log;
    TestUtils::await(state->generateReply(QStringLiteral("x"), std::nullopt));

    EXPECT_EQ(server.requestCount(), 4);
    EXPECT_EQ(waits, (QList<std::chrono::milliseconds> { 1s, 2s, 4s }));
    const QString expectedMessage
        = userFacingMessage(std::make_exception_ptr(GeminiError::httpError(503)), AppLanguage::japanese);
    EXPECT_EQ(state->errorMessage(), expectedMessage);
    // One notification for each retry, then a closing one that speaks of several failed tries.
    // errorMessage() is checked separately, against the text for the 503 itself.
    EXPECT_EQ(notifications(),
        (QStringList { QStringLiteral("再試行中... (1/3)"), QStringLiteral("再試行中... (2/3)"),
            QStringLiteral("再試行中... (3/3)"),
            QStringLiteral("複数回試行しましたが失敗しました\nしばらくしてから再度お試しください") }));
    EXPECT_EQ(retryStates, (QList<std::pair<bool, int>> { { true, 1 }, { true, 2 }, { true, 3 }, { false, 0 } }));
    EXPECT_FALSE(state->isRetrying());
    EXPECT_FALSE(state->isGenerating());
    // A failed request must leave the text from SetUp() on the clipboard.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    EXPECT_EQ(accounts.incrementCalls, 0);

    // The technical description goes to the log and the telemetry, while the user is shown the
    // text from userFacingMessage().
    const QString description = GeminiError::httpError(503).localizedDescription();
    EXPECT_TRUE(log.lines().contains(QStringLiteral("❌ AI生成エラー: ") + description));
    EXPECT_TRUE(
        log.lines().contains(QStringLiteral("❌ Error: ") + description + QStringLiteral(" | Context: 返信生成")));
    // The default of true makes a missing field fail the test; with the usual default it would
    // pass for a reported failure.
    EXPECT_EQ(
        telemetry.lastEvent(QStringLiteral("reply_generated")).value(QStringLiteral("success")).toBool(true), false);
    EXPECT_EQ(telemetry.lastEvent(QStringLiteral("error_occurred")),
        (QJsonObject { { QStringLiteral("error_type"), QStringLiteral("reply_generation_failed") },
            { QStringLiteral("error_message"), description },
            { QStringLiteral("error_context"), QStringLiteral("AppState.generateReply") } }));
    ASSERT_FALSE(telemetry.crashes->records.isEmpty());
    EXPECT_TRUE(QJsonDocument(telemetry.crashes->last()).toJson().contains("返信生成"));
}

// A 400 would fail the same way again, so there is a single request and no progress notification.
// The notification is then exactly the error message, unlike after used-up retries, where it has a
// text of its own.
TEST_F(ReplyPipelineTest, AFinalErrorIsNotRetriedAndItsMessageIsTheNotification)
{
    server.enqueue(GeminiServerFake::Response::apiError(400, QStringLiteral("API key not valid")));
    auto state = make();
    state->setSelectedLanguage(AppLanguage::english);
    TestUtils::await(state->generateReply(QStringLiteral("x"), QStringLiteral("Mail")));
    EXPECT_EQ(server.requestCount(), 1);
    ASSERT_TRUE(state->errorMessage().has_value());
    EXPECT_FALSE(state->errorMessage()->isEmpty());
    EXPECT_EQ(notifications(), QStringList { *state->errorMessage() });
    EXPECT_FALSE(notifications().first().contains(kApiKey));
}

// The queued responses are given out in order: 500 for the first attempt, the reply for the retry.
// The count must be back at zero even though the request ended well, or the next one would seem to
// be retrying.
TEST_F(ReplyPipelineTest, ARetryThatSucceedsResetsTheRetryState)
{
    server.enqueue(
        { GeminiServerFake::Response::plainStatus(500), GeminiServerFake::Response::reply(QStringLiteral("ok")) });
    auto state = make();
    // The application's name is empty here, so the reply is notified without a prefix.
    TestUtils::await(state->generateReply(QStringLiteral("x"), QString()));
    EXPECT_EQ(notifications(), (QStringList { QStringLiteral("再試行中... (1/3)"), QStringLiteral("ok") }));
    EXPECT_FALSE(state->isRetrying());
    EXPECT_EQ(state->currentRetryCount(), 0);
    EXPECT_EQ(clipboardText(), QStringLiteral("ok"));
}

// An empty name is treated like a missing one; otherwise the notification would begin with a bare
// colon.
TEST_F(ReplyPipelineTest, TheNotificationNamesTheApplicationOnlyWhenItHasAName)
{
    const QList<std::pair<std::optional<QString>, QString>> cases {
        { QStringLiteral("Mail"), QStringLiteral("Mail：X") },
        { QString(), QStringLiteral("X") },
        { std::nullopt, QStringLiteral("X") },
    };
    server.setFallback(GeminiServerFake::Response::reply(QStringLiteral("X")));
    auto state = make();
    for (const auto& [appName, body] : cases) {
        // One state serves the three cases, so the mark separates the notification of each from
        // those before it.
        markNotifications();
        TestUtils::await(state->generateReply(QStringLiteral("x"), appName));
        EXPECT_EQ(notifications(), QStringList { body });
    }
}

TEST_F(ReplyPipelineTest, ADoubleTapWhileGeneratingIsIgnoredEntirely)
{
    // The first attempt never answers; the client gives up on it and the retry answers.
    transferTimeout = 2s;
    server.enqueue(
        { GeminiServerFake::Response::stalled(), GeminiServerFake::Response::reply(QStringLiteral("late")) });
    selection.selectedText = QStringLiteral("hello");
    auto state = make();
    bool firstDone = false;
    // Starts the first request without waiting for its end, which leaves the test free to send the
    // second tap while it is under way.
    QCoro::connect(state->handleDoubleTap(), state.get(), [&] { firstDone = true; });
    // Only when the request has reached the server is the state certain to be generating. An
    // earlier second tap would meet a different situation.
    ASSERT_TRUE(TestUtils::waitUntil([&] { return server.requestCount() == 1; }));
    ASSERT_TRUE(state->isGenerating());
    // The counts after the first tap. The second must change neither, and must leave the log
    // empty, so it has to be turned away before anything is read or recorded.
    const int reads = selection.readCount;
    const int events = telemetry.analytics->records.size();
    AppLogCapture log;
    TestUtils::await(state->handleDoubleTap());
    EXPECT_EQ(selection.readCount, reads);
    EXPECT_EQ(telemetry.analytics->records.size(), events);
    EXPECT_TRUE(log.lines().isEmpty());
    // The stalled attempt ends with the two-second timeout, and the retry follows at once because
    // the sleeper does not really wait.
    ASSERT_TRUE(TestUtils::waitUntil([&] { return firstDone; }));
    EXPECT_EQ(clipboardText(), QStringLiteral("late"));
}

// The use is handed to the counter as the reply is delivered, and the reply waits for no
// answer of it: a counter that never answers (the server hanging) holds nothing back.
TEST_F(ReplyPipelineTest, TheReplyDoesNotWaitForTheUsageCount)
{
    // Far longer than the request takes, so the count is still open when the reply is there.
    accounts.incrementDelay = 60s;
    server.enqueue(GeminiServerFake::Response::reply(QStringLiteral("reply")));
    auto state = make();
    // Filled in when the reply appears on the clipboard, and left without a value if it never
    // does. A value of 1 proves that the count had been started by then.
    std::optional<int> callsWhenCopied;
    QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, state.get(), [&] {
        if (clipboardText() == QStringLiteral("reply"))
            callsWhenCopied = accounts.incrementCalls;
    });
    TestUtils::await(state->generateReply(QStringLiteral("x"), std::nullopt));
    EXPECT_EQ(clipboardText(), QStringLiteral("reply"));
    EXPECT_EQ(callsWhenCopied, 1);
    // Started but not finished: generateReply() returned without the counter's answer.
    EXPECT_EQ(accounts.incrementsFinished, 0);
    EXPECT_FALSE(state->isGenerating());
}

// Without a readable selection the request makes the application copy, which overwrites the user's
// clipboard. Only a finished reply may stay there; after any other ending shown here the earlier
// content has to return.
TEST_F(ReplyPipelineTest, TheCopyFallbackCarriesTheRequestAndKeepsTheClipboardWhenNoReplyIsWritten)
{
    selection.selectedText = std::nullopt;
    // Plays the application that reacts to the copy by putting its selection on the clipboard.
    selection.onCopy = [] { QGuiApplication::clipboard()->setText(QStringLiteral("copied message")); };

    // Copied and answered: the reply replaces everything.
    server.enqueue(GeminiServerFake::Response::reply(QStringLiteral("answer")));
    auto state = make();
    TestUtils::await(state->handleDoubleTap());
    EXPECT_EQ(selection.copyCount, 1);
    EXPECT_TRUE(promptOf(0).contains(QStringLiteral("copied message")));
    EXPECT_EQ(clipboardText(), QStringLiteral("answer"));

    // Copied, then the request fails: what the user had is back.
    QGuiApplication::clipboard()->setText(QStringLiteral("user's own"));
    server.enqueue(GeminiServerFake::Response::apiError(400, QStringLiteral("bad")));
    TestUtils::await(state->handleDoubleTap());
    // By now the capture had put the copied message over this text, so finding it again means that
    // it was restored.
    EXPECT_EQ(clipboardText(), QStringLiteral("user's own"));

    // Copied, then the tone panel is cancelled.
    state->setReplyTone(QStringLiteral("askEachTime"));
    toneAnswer = std::nullopt;
    TestUtils::await(state->handleDoubleTap());
    EXPECT_EQ(clipboardText(), QStringLiteral("user's own"));

    // Nothing copied: a notification asks for a selection, and the clipboard is as it was.
    selection.onCopy = nullptr;
    markNotifications();
    TestUtils::await(state->handleDoubleTap());
    EXPECT_EQ(notifications(), QStringList { QStringLiteral("テキストを選択してください") });
    EXPECT_EQ(clipboardText(), QStringLiteral("user's own"));
    // The first two double taps sent one request each. The cancelled tone and the empty capture
    // sent none.
    EXPECT_EQ(server.requestCount(), 2);
}

// A tone panel that stays open until the test answers, and that a newer request's panel
// replaces: the earlier request then ends with nothing.
class ScriptedTonePanel {
public:
    // Each call takes the next number and checks every 5 ms whether it still holds the latest.
    // With a second call m_asked becomes 2, and the first, whose number is 1, returns no tone at
    // its next check. The panel has to outlive the calls, which go on using its members while they
    // wait.
    QCoro::Task<std::optional<ReplyTone>> ask()
    {
        const int mine = ++m_asked;
        // An answer given to an earlier panel must not settle the new one.
        m_answer.reset();
        for (;;) {
            co_await QCoro::sleepFor(5ms);
            // Checked before the answer, so a replaced call cannot take the answer meant for the
            // newer one.
            if (m_asked != mine)
                co_return std::nullopt;
            if (m_answer)
                co_return *m_answer;
        }
    }
    int asked() const { return m_asked; }
    void answer(std::optional<ReplyTone> tone) { m_answer = tone; }

private:
    int m_asked = 0;
    // The outer optional says whether an answer was given, the inner one what it was. An answer
    // with no tone is a cancellation, which differs from no answer yet.
    std::optional<std::optional<ReplyTone>> m_answer;
};

// A second double tap on top of a first one that took the copy road: whenever it comes, both
// requests end without a reply, the user's clipboard (rich text included) is back, and the
// service only ever saw selections the application copied: never a marker, never Quibly's own text.
TEST_F(ReplyPipelineTest, ASecondDoubleTapOnTopOfACopyKeepsTheUsersClipboard)
{
    enum class When {
        // Both taps before the application has copied anything.
        duringCapture,
        // The first request's copy is on the clipboard and its tone panel is open.
        duringTonePanel,
        // The application copied, but the first request's wait for the copy has not ended.
        withinTheCopyWait,
    };
    struct Case {
        const char* name;
        When when;
    };
    const std::vector<Case> cases = {
        { "second tap during the capture", When::duringCapture },
        { "second tap during the tone panel", When::duringTonePanel },
        { "second tap after the lock-out, within the copy wait", When::withinTheCopyWait },
    };
    // Whatever gets to the service fails for good on the first attempt, so no reply is ever
    // written and the clipboard has to be the user's again at the end.
    server.setFallback(GeminiServerFake::Response::apiError(400, QStringLiteral("bad request")));
    selection.selectedText = std::nullopt;
    auto state = make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The clipboard takes ownership of this object. Text and HTML differ, so bringing back
        // only the plain text would be noticed.
        auto* users = new QMimeData;
        users->setText(QStringLiteral("the user's"));
        users->setHtml(QStringLiteral("<b>the user's</b>"));
        QGuiApplication::clipboard()->setMimeData(users);
        // Makes requestCount() and promptOf() refer to this case alone.
        server.clearRequests();

        int copies = 0;
        // Numbers the selections: the first copy gives "selection 1", the next "selection 2". For
        // a tap within the copy wait the hook does nothing, because the test writes the text
        // itself at the moment it chooses.
        selection.onCopy = [&] {
            if (c.when != When::withinTheCopyWait)
                QGuiApplication::clipboard()->setText(QStringLiteral("selection %1").arg(++copies));
        };
        // While this is true, a copy that was asked for does not go through. The tone panel case
        // needs the first copy finished, so it starts released.
        bool copyHeld = c.when != When::duringTonePanel;
        selection.beforeCopy = [&copyHeld]() -> QCoro::Task<> {
            while (copyHeld)
                co_await QCoro::sleepFor(5ms);
        };
        ScriptedTonePanel panel;
        state->setReplyTone(c.when == When::duringTonePanel ? QStringLiteral("askEachTime") : QStringLiteral("polite"));
        tonePanel = [&panel] { return panel.ask(); };

        bool firstDone = false;
        bool secondDone = false;
        QCoro::connect(state->handleDoubleTap(), state.get(), [&] { firstDone = true; });
        // An open panel proves that the first capture is over. In the other cases copyCount
        // already rises while the copy is held back, so a count of 1 means that the capture has
        // begun and is still waiting.
        if (c.when == When::duringTonePanel)
            ASSERT_TRUE(TestUtils::waitUntil([&] { return panel.asked() == 1; }));
        else
            ASSERT_TRUE(TestUtils::waitUntil([&] { return selection.copyCount == 1; }));
        // The application's text arrives while the first request's copy is still held, so the
        // second tap finds a foreign selection on the clipboard and must not take it for the
        // user's own content.
        if (c.when == When::withinTheCopyWait)
            QGuiApplication::clipboard()->setText(QStringLiteral("selection 1"));
        QCoro::connect(state->handleDoubleTap(), state.get(), [&] { secondDone = true; });
        if (c.when == When::duringTonePanel) {
            ASSERT_TRUE(TestUtils::waitUntil([&] { return panel.asked() == 2; }));
            // The second panel has replaced the first, whose request ends with no tone. The answer
            // lets only the second go on to the service, which refuses it.
            panel.answer(ReplyTone::casual);
        } else {
            ASSERT_TRUE(TestUtils::waitUntil([&] { return selection.copyCount == 2; }));
            // Released only after both requests have asked for a copy, so the two captures are
            // sure to overlap.
            copyHeld = false;
        }
        // Both must have ended before this pass of the loop does, since the hooks refer to its
        // copyHeld and panel.
        ASSERT_TRUE(TestUtils::waitUntil([&] { return firstDone && secondDone; }, 10000));

        EXPECT_EQ(clipboardText(), QStringLiteral("the user's"));
        EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->html(), QStringLiteral("<b>the user's</b>"));
        // Without at least one request the loop over the prompts would check nothing.
        EXPECT_GE(server.requestCount(), 1);
        // Three groups of upper-case hexadecimal digits, as at the start of a UUID. Text of this
        // form in a prompt would mean that a marker was taken for the selection.
        static const QRegularExpression uuid(QStringLiteral("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}"));
        for (int i = 0; i < server.requestCount(); ++i) {
            const QString prompt = promptOf(i);
            EXPECT_TRUE(prompt.contains(QStringLiteral("selection "))) << prompt.toStdString();
            EXPECT_FALSE(prompt.contains(uuid)) << prompt.toStdString();
            EXPECT_FALSE(prompt.contains(QStringLiteral("the user's"))) << prompt.toStdString();
        }
        // The waits above compare with exactly 1 and 2, so the count starts again for the next
        // case.
        selection.copyCount = 0;
    }
    // Both hooks refer to locals of the loop, which no longer exist here.
    selection.beforeCopy = nullptr;
    tonePanel = nullptr;
}

// A part appears with its label only when it has text, and a line break stands between the two
// only when both are there. The team's prompt also needs a user with a team: with prompt "A" but
// no team id, just the personal part is left.
TEST_F(ReplyPipelineTest, InstructionsJoinTheTeamAndPersonalPrompts)
{
    auto state = make();
    UserData member(QStringLiteral("uid"), QStringLiteral("a@example.com"));
    member.teamId = QStringLiteral("TEAM");
    struct Case {
        std::optional<QString> teamId;
        std::optional<QString> teamPrompt;
        QString personal;
        QString expected;
    };
    const QList<Case> cases {
        { QStringLiteral("TEAM"), QStringLiteral("A"), QStringLiteral("B"),
            QStringLiteral("【チーム共通指示】A\n【個人指示】B") },
        { std::nullopt, QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("【個人指示】B") },
        { QStringLiteral("TEAM"), QString(), QStringLiteral("B"), QStringLiteral("【個人指示】B") },
        { QStringLiteral("TEAM"), QStringLiteral("A"), QString(), QStringLiteral("【チーム共通指示】A") },
        { QStringLiteral("TEAM"), std::nullopt, QString(), QString() },
    };
    for (const Case& c : cases) {
        member.teamId = c.teamId;
        accounts.userData = member;
        accounts.teamPrompt = c.teamPrompt;
        state->setCustomPrompt(c.personal);
        EXPECT_EQ(state->buildInstructions(), c.expected);
    }
    // With nobody signed in there is no team either, so the team prompt that is still set must not
    // get through.
    accounts.userData.reset();
    accounts.teamPrompt = QStringLiteral("A");
    state->setCustomPrompt(QString());
    // Qt treats a null and an empty string as equal, so this asks for no text and does not tell
    // the two apart.
    EXPECT_EQ(state->buildInstructions(), QString());
}

TEST_F(ReplyPipelineTest, TheCompletionSoundPlaysWhenEnabledAndFallsBackToTheBell)
{
    auto state = make();
    state->setSelectedSound(CompletionSound::submarine);
    state->playCompletionSound();
    EXPECT_EQ(sounds.played(), QStringList { QStringLiteral("Submarine") });
    state->setSoundEnabled(false);
    AppLogCapture log;
    state->playCompletionSound();
    // Still the one sound from before: with sounds off nothing is added, and there is no bell or
    // log line either.
    EXPECT_EQ(sounds.played().size(), 1);
    EXPECT_TRUE(log.lines().isEmpty());

    SilentSoundPlayer silent;
    // Has to be set before the next make(), which copies the pointer into the state's
    // dependencies.
    soundPlayer = &silent;
    auto withoutSounds = make();
    withoutSounds->playCompletionSound();
    EXPECT_EQ(silent.beeps, 1);
    EXPECT_TRUE(log.lines().contains(QStringLiteral("🔔 フォールバック: ビープ音を再生")));
}

// The new key has to take effect in the state that is already running. Control, the key of the
// first test's log, must stop working and Option must start.
TEST_F(ReplyPipelineTest, ATriggerKeyFromTheUserDocumentRetargetsTheRunningDetector)
{
    selection.selectedText = QStringLiteral("hello");
    server.setFallback(GeminiServerFake::Response::reply(QStringLiteral("hi")));
    auto state = make();
    UserData record(QStringLiteral("uid"), QStringLiteral("a@example.com"));
    record.triggerKey = QStringLiteral("Option");
    state->applyUserData(record);

    // A tap is two reports from the monitor: the key's flag while it is down, then no flags when
    // it is let go. Two taps in a row make the double tap.
    const auto tap = [&](std::uint32_t flag) {
        monitor.sendFlags(flag);
        monitor.sendFlags(0);
    };
    tap(ModifierFlag::control);
    tap(ModifierFlag::control);
    // Gives a detection that was queued the chance to appear before its absence is checked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(telemetry.eventNames().contains(QStringLiteral("double_tap_detected")));
    tap(ModifierFlag::option);
    tap(ModifierFlag::option);
    // The detector starts the request by itself, so there is no task to await; the reply on the
    // clipboard shows that it has ended.
    ASSERT_TRUE(TestUtils::waitUntil([&] { return clipboardText() == QStringLiteral("hi"); }));
    EXPECT_EQ(
        telemetry.lastEvent(QStringLiteral("double_tap_detected")).value(QStringLiteral("trigger_key")).toString(),
        QStringLiteral("Option"));
}

// The service names the key in its error (as a 401 does for an invalid key): none of the
// places the failure goes to (log, breadcrumbs, analytics, crash records, the error text,
// the notification) may hold it.
TEST_F(ReplyPipelineTest, AKeyInTheServicesErrorReachesNoLogRecordOrNotification)
{
    server.enqueue(GeminiServerFake::Response::apiError(401, QStringLiteral("API key not valid: ") + kApiKey));
    auto state = make();
    markNotifications();
    // The breadcrumbs are shared by the process and may still hold lines from earlier tests.
    BreadcrumbRing::clear();
    AppLogCapture log;
    TestUtils::await(state->generateReply(QStringLiteral("x"), std::nullopt));

    EXPECT_EQ(server.requestCount(), 1);
    // These three checks make sure that the failure really reached the message, the notification
    // and the crash records. In an empty place the key would be absent for the wrong reason.
    ASSERT_TRUE(state->errorMessage().has_value());
    ASSERT_FALSE(notifications().isEmpty());
    ASSERT_FALSE(telemetry.crashes->ofKind(QStringLiteral("nonFatalError")).isEmpty());
    QStringList places { log.text(), BreadcrumbRing::lines().join(QLatin1Char('\n')), *state->errorMessage(),
        notifications().join(QLatin1Char('\n')) };
    // Each record is searched as JSON text, so nested fields are covered without naming them.
    for (const QJsonObject& record : telemetry.analytics->records + telemetry.crashes->records)
        places.append(QString::fromUtf8(QJsonDocument(record).toJson()));
    for (const QString& place : places)
        EXPECT_FALSE(place.contains(kApiKey)) << place.toStdString();
    // The mark shows that the key was replaced within the service's text, not that the text as a
    // whole was dropped.
    EXPECT_TRUE(state->errorMessage()->contains(GeminiError::redactedKeyMark));
}
