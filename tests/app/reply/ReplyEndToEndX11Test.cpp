// One reply from end to end on a real X display: a window with a selected message, a double
// tap of Control typed through XTest, the selection read over AT-SPI (or copied with the
// copy shortcut), a signed-in account on the embedded backend, the Gemini fake over
// loopback, and a notification server on the session bus that records what it is shown.

#include "app/AppSettings.h"
#include "app/AppState.h"
#include "app/ServiceAccountsGateway.h"
#include "app/gemini/GeminiPrompt.h"
#include "app/gemini/GeminiService.h"
#include "app/network/NetworkService.h"
#include "app/reply/ClipboardCopyCapture.h"
#include "app/reply/FloatingToastService.h"
#include "app/telemetry/AppTelemetry.h"
#include "cloud/CloudServices.h"
#include "platform/KeyGrabber.h"
#include "platform/desktop/NotifierDBus.h"
#include "platform/desktop/SelectionReaderDesktop.h"
#include "platform/x11/ModifierMonitorX11.h"
#include "services/AuthService.h"
#include "services/UserService.h"
#include "support/fakes/SoundPlayerFake.h"
#include "ui/tone/ToneSelectionManager.h"
#include "ui/tone/ToneSelectionPopup.h"

#include "support/AppStateTestSupport.h"
#include "support/GeminiServerFake.h"
#include "support/GenerousLimits.h"
#include "support/NotificationServerFake.h"
#include "support/SelectionHelperWindow.h"
#include "support/TestUtils.h"
#include "support/fakes/DoubleTapClockFake.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// The build directory comes from QUIBLY_TEST_BINARY_DIR. When it is unset the path shrinks to
// /tests/selection_helper, and the file check in SetUp stops the test there if no such file
// exists.
QString helperProgram()
{
    return qEnvironmentVariable("QUIBLY_TEST_BINARY_DIR") + QStringLiteral("/tests/selection_helper");
}

// The selection helper of the capture tests: a line edit with part of its text selected.
// The selection helper window, started with this test's helper program.
class HelperWindow final : public SelectionHelperWindow {
public:
    HelperWindow(const QString& text, const QString& selected, bool accessible)
        : SelectionHelperWindow(helperProgram(), text, selected, accessible)
    {
    }
};

// Focus, and so where typed keys land, depends on a window manager. One that follows the EWMH
// convention announces itself through a property on the root window, and xprop prints "window id"
// only once that property is set.
bool waitForWindowManager()
{
    return TestUtils::waitUntil(
        [] {
            QProcess xprop;
            xprop.start(
                QStringLiteral("xprop"), { QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK") });
            // Each attempt gets its own xprop process and at most two seconds. An xprop that is
            // missing or hangs counts as "not yet" and is tried again until the outer limit runs
            // out.
            return xprop.waitForFinished(2000) && xprop.readAllStandardOutput().contains("window id");
        },
        GenerousLimits::timeoutMs);
}

// Keys typed on the display through XTest, as by a user at the keyboard.
bool xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    // The exit code is read only after the process has ended. A program that cannot be started, or
    // runs past five seconds, gives false. No Qt event loop runs during this wait, so work that
    // needs the test's loop happens after xdotool has exited.
    return process.waitForFinished(5000) && process.exitCode() == 0;
}

// Both taps go through a single xdotool call, so the start-up time of a second process never falls
// between them.
bool doubleTapControl()
{
    return xdotool({ QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("80"),
        QStringLiteral("Control_L"), QStringLiteral("Control_L") });
}

class ReplyEndToEndX11Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so a missing display, helper,
        // window manager or notification server is reported here and not as a timeout later on.
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        ASSERT_TRUE(QFile::exists(helperProgram())) << "build the selection_helper target first";
        ASSERT_TRUE(waitForWindowManager());
        ASSERT_TRUE(notifications.isRegistered());

        auth.initialize();
        users.initialize();
        TestUtils::await(auth.signUp(QStringLiteral("e2e@example.com"), QStringLiteral("password-1")));
        // The user's data is waited for separately after sign-up, because the next line reads uid
        // out of an optional that must be filled by then.
        ASSERT_TRUE(TestUtils::waitUntil([&] { return users.currentUserData().has_value(); }));
        uid = users.currentUserData()->uid;
        QGuiApplication::clipboard()->setText(QStringLiteral("what the user had"));
    }

    // Wires the app to the fixture's members by plain pointers. Tests call it after queueing the
    // server's response and before typing, since the monitor is checked to be running only here.
    void startAppState(const QString& tone)
    {
        AppDependencies deps;
        deps.settings = &appSettings;
        deps.environmentApiKey = QStringLiteral("AIzaTEST-end-to-end");
        deps.accounts = &accounts;
        deps.network = &network;
        deps.modifierMonitor = &monitor;
        deps.doubleTapClock = std::make_unique<DoubleTapClockFake>();
        deps.reply.selection = &selection;
        deps.reply.clipboardCapture = &capture;
        deps.reply.toasts = &toasts;
        deps.reply.soundPlayer = &sounds;
        deps.reply.selectTone = [this] { return tones.selectTone(); };
        GeminiService::Settings gemini = GeminiService::Settings::standard();
        // The address has to be replaced before the settings are moved into the service. Left at
        // the standard value, requests would not go to the fake and requestCount() would stay 0.
        gemini.baseUrl = server.baseUrl();
        deps.reply.gemini = std::make_shared<GeminiService>(std::move(gemini));
        state = std::make_unique<AppState>(std::move(deps));
        QCoreApplication::processEvents();
        ASSERT_TRUE(monitor.isRunning());
        // The synced tone lives in the user's document too, which wins when it arrives.
        state->updateReplyTone(tone);
        // Waits for the document itself to hold the tone. Otherwise an older value arriving in the
        // middle of a test could replace the one just set, and the prompt would be built with
        // another tone.
        ASSERT_TRUE(TestUtils::waitUntil([&] { return users.currentUserData()->replyTone == tone; }));
        QCoreApplication::processEvents();
        ASSERT_EQ(state->replyTone(), tone);
    }

    // One double tap gives one detection. The detector's clock stands still (deps.doubleTapClock),
    // so a busy machine that handles the taps late cannot split them. Before it, a tap of Shift
    // (which only voids a pending first tap) shows that the monitor hears the keyboard.
    ::testing::AssertionResult doubleTapDetected()
    {
        // The lambda below writes into this local by reference, so the connection must be gone
        // before the function returns.
        std::vector<std::uint32_t> seen;
        // The probe does nothing but serve as the receiver, which lets the disconnect below remove
        // this connection without touching the app's own listeners on the monitor.
        QObject::connect(&monitor, &ModifierMonitor::flagsChanged, &telemetryProbe,
            [&seen](std::uint32_t flags) { seen.push_back(flags); });
        // Each stage runs only if the one before succeeded: Control is not typed while the
        // keyboard is unheard, and telemetry is not waited for when typing failed. The failure
        // text uses the same flags to name the stage that broke.
        const bool heard = keyboardHeard(seen);
        const bool typed = heard && doubleTapControl();
        // The count covers the whole test, so it proves this double tap only if nothing was
        // detected earlier. The copying test asserts a count of 0 before it calls this.
        const bool detected = typed
            && TestUtils::waitUntil(
                [&] { return telemetry.eventNames().count(QStringLiteral("double_tap_detected")) >= 1; },
                GenerousLimits::timeoutMs);
        QObject::disconnect(&monitor, nullptr, &telemetryProbe, nullptr);
        if (detected)
            return ::testing::AssertionSuccess();
        std::string flags;
        for (std::uint32_t f : seen)
            flags += std::to_string(f) + " ";
        return ::testing::AssertionFailure() << (heard ? "" : "the monitor never heard the keyboard; ")
                                             << (typed ? "typed" : "not typed") << "; the monitor saw: " << flags;
    }
    // Taps Shift until the monitor has reported a modifier change into `seen`.
    static bool keyboardHeard(const std::vector<std::uint32_t>& seen)
    {
        // Taps that come before the monitor listens are lost, so the tap is repeated: each gets
        // 500 ms to show up in seen, and the outer wait bounds the whole. If seen already holds
        // something, no key is typed.
        return TestUtils::waitUntil(
            [&] {
                if (!seen.empty())
                    return true;
                xdotool({ QStringLiteral("key"), QStringLiteral("Shift_R") });
                return TestUtils::waitUntil([&] { return !seen.empty(); }, 500);
            },
            GenerousLimits::timeoutMs);
    }
    QObject telemetryProbe;
    qsizetype detections() const { return telemetry.eventNames().count(QStringLiteral("double_tap_detected")); }

    // Reads the document from the backend and not from the user service, so it shows what was
    // really stored. It needs the uid that SetUp fills in.
    qint64 storedUsageCount()
    {
        const cloud::DocumentSnapshot snapshot
            = TestUtils::await(cloud->db().getDocument(QStringLiteral("users"), uid));
        return UserData::decode(snapshot.data)->usageCount;
    }

    // Follows contents[0].parts[0].text in the request body. A missing step yields an empty
    // string, so a contains check fails without a crash. The index itself must exist, which is why
    // callers assert requestCount() first.
    QString prompt(int request) const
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

    // The helper joins the accessibility bus a moment after it shows.
    bool waitUntilReadable(const QString& expected)
    {
        return TestUtils::waitUntil(
            [&] { return TestUtils::await(selection.readSelectedText()) == expected; }, GenerousLimits::timeoutMs);
    }

    // Checks the outcome of the first reply in a test: the stored usage count must be exactly 1,
    // so a second delivery in the same test would not pass.
    void expectReplyDelivered(const QString& reply)
    {
        ASSERT_TRUE(TestUtils::waitUntil(
            [&] { return QGuiApplication::clipboard()->text() == reply; }, GenerousLimits::timeoutMs))
            << "clipboard: " << QGuiApplication::clipboard()->text().toStdString();
        ASSERT_TRUE(TestUtils::waitUntil([&] { return !notifications.notifications().isEmpty(); }));
        const NotificationServerFake::Notification shown = notifications.notifications().last();
        EXPECT_EQ(shown.summary, QStringLiteral("Quibly"));
        // The body may be the reply alone or some lead-in closed by a full-width colon and then
        // the reply.
        EXPECT_TRUE(shown.body.endsWith(QStringLiteral("：") + reply) || shown.body == reply)
            << shown.body.toStdString();
        EXPECT_EQ(storedUsageCount(), 1);
        EXPECT_FALSE(state->isGenerating());
    }

    // The order of these members matters, as each initializer uses earlier ones: the settings path
    // needs dir, auth and users need cloud, and accounts needs both.
    QTemporaryDir dir;
    QSettings settings { dir.filePath(QStringLiteral("Quibly.ini")), QSettings::IniFormat };
    AppSettings appSettings { dir.filePath(QStringLiteral("Quibly.ini")) };
    TelemetryCapture telemetry;
    std::shared_ptr<cloud::CloudServices> cloud = cloud::CloudServices::createInMemory();
    AuthService auth { *cloud, std::make_shared<AppTelemetry>() };
    UserService users { *cloud };
    ServiceAccountsGateway accounts { auth, users };
    NetworkService network { NetworkService::Monitoring::manual };
    NotificationServerFake notifications { { QStringLiteral("body") }, QString() };
    NotifierDBus notifier;
    FloatingToastService toasts { notifier };
    ModifierMonitorX11 monitor;
    // Every way to the selection and the keeping of the clipboard are to succeed here, however
    // busy the machine: the product's budgets are handed in generous.
    SelectionReaderDesktop selection { GenerousLimits::selection() };
    ClipboardCopyCapture capture { QGuiApplication::clipboard(), nullptr, GenerousLimits::clipboard() };
    SoundPlayerFake sounds;
    ToneSelectionManager tones { KeyGrabber::createForPlatform() };
    GeminiServerFake server;
    // Declared after everything it was given pointers to, so it is destroyed before them.
    std::unique_ptr<AppState> state;
    QString uid;
};

} // namespace

TEST_F(ReplyEndToEndX11Test, DoubleTapTurnsTheSelectedMessageIntoAReply)
{
    // The selection is only the middle of the text, without "Re: " and "以上", so the equality check
    // in waitUntilReadable also shows that no more than the selection is read.
    HelperWindow helper(QStringLiteral("Re: 明日の打ち合わせは15時からで大丈夫ですか？ 以上"),
        QStringLiteral("明日の打ち合わせは15時からで大丈夫ですか？"), true);
    ASSERT_TRUE(helper.waitReady());
    ASSERT_TRUE(waitUntilReadable(QStringLiteral("明日の打ち合わせは15時からで大丈夫ですか？")));
    server.enqueue(GeminiServerFake::Response::reply(QStringLiteral("はい、15時で大丈夫です。")));
    startAppState(QStringLiteral("polite"));

    ASSERT_TRUE(doubleTapDetected());
    expectReplyDelivered(QStringLiteral("はい、15時で大丈夫です。"));
    EXPECT_EQ(detections(), 1);
    ASSERT_EQ(server.requestCount(), 1);
    EXPECT_TRUE(prompt(0).contains(QStringLiteral("明日の打ち合わせは15時からで大丈夫ですか？")));
    // Comparing the whole list checks the count too: one sound, played once.
    EXPECT_EQ(sounds.played(), QStringList { QStringLiteral("Glass") });
}

TEST_F(ReplyEndToEndX11Test, WithoutAccessibilityTheCopyShortcutCarriesTheRequest)
{
    // Off the accessibility bus, so there is no wait for a readable selection. The copied words
    // pass over the clipboard on the way, but the delivery check waits for the full reply and is
    // not met by them.
    HelperWindow helper(
        QStringLiteral("Could you send the report by Friday?"), QStringLiteral("send the report by Friday"), false);
    ASSERT_TRUE(helper.waitReady());
    server.enqueue(GeminiServerFake::Response::reply(QStringLiteral("Sure, I will send it by Friday.")));
    startAppState(QStringLiteral("business"));

    ASSERT_TRUE(doubleTapDetected());
    expectReplyDelivered(QStringLiteral("Sure, I will send it by Friday."));
    EXPECT_EQ(detections(), 1);
    ASSERT_EQ(server.requestCount(), 1);
    EXPECT_TRUE(prompt(0).contains(QStringLiteral("send the report by Friday")));
}

TEST_F(ReplyEndToEndX11Test, AskEachTimeTakesTheToneFromThePanel)
{
    HelperWindow helper(QStringLiteral("今度飲みに行こうよ！"), QStringLiteral("今度飲みに行こうよ！"), true);
    ASSERT_TRUE(helper.waitReady());
    ASSERT_TRUE(waitUntilReadable(QStringLiteral("今度飲みに行こうよ！")));
    server.enqueue(GeminiServerFake::Response::reply(QStringLiteral("いいね、行こう！")));
    startAppState(QStringLiteral("askEachTime"));

    ASSERT_TRUE(doubleTapDetected());
    ASSERT_TRUE(TestUtils::waitUntil([&] { return tones.panel() != nullptr; }, GenerousLimits::timeoutMs));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tones.panel(), GenerousLimits::timeoutMs));
    // An exposed window need not have the keyboard yet. The pause gives the panel time to get it,
    // so that the key typed next does not go to the helper window.
    QTest::qWait(200);
    ASSERT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("b") }));

    expectReplyDelivered(QStringLiteral("いいね、行こう！"));
    EXPECT_EQ(detections(), 1);
    ASSERT_EQ(server.requestCount(), 1);
    // Pressing b has to select the casual tone, and its instruction in the prompt shows that the
    // choice made in the panel reached the request.
    EXPECT_TRUE(prompt(0).contains(GeminiPrompt::toneInstruction(QStringLiteral("casual"), AppLanguage::japanese)));
}

TEST_F(ReplyEndToEndX11Test, CopyingTwiceComposesNoReply)
{
    HelperWindow helper(
        QStringLiteral("Could you send the report by Friday?"), QStringLiteral("send the report by Friday"), true);
    ASSERT_TRUE(helper.waitReady());
    ASSERT_TRUE(waitUntilReadable(QStringLiteral("send the report by Friday")));
    // Queued before the copying, so a reply wrongly started by it would find an answer and show up
    // in the counts below.
    server.enqueue(GeminiServerFake::Response::reply(QStringLiteral("Sure, I will send it by Friday.")));
    startAppState(QStringLiteral("business"));

    // Control+C twice in the focused window, quicker than any double tap.
    std::vector<std::uint32_t> seen;
    QObject::connect(&monitor, &ModifierMonitor::flagsChanged, &telemetryProbe,
        [&seen](std::uint32_t flags) { seen.push_back(flags); });
    ASSERT_TRUE(keyboardHeard(seen));
    const size_t before = seen.size();
    // The same 80 ms delay as in doubleTapControl, so the c pressed while Control is held is what
    // sets these keys apart from a double tap.
    ASSERT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("80"),
        QStringLiteral("ctrl+c"), QStringLiteral("ctrl+c") }));
    // Each Control+C presses and releases Control, two changes, so two of them add four: with 2
    // seen before, the wait ends at 6.
    ASSERT_TRUE(TestUtils::waitUntil([&] { return seen.size() >= before + 4; }, GenerousLimits::timeoutMs));
    // Ends the recording before doubleTapDetected connects the same probe for a list of its own.
    QObject::disconnect(&monitor, nullptr, &telemetryProbe, nullptr);
    QCoreApplication::processEvents();
    EXPECT_EQ(detections(), 0);
    EXPECT_EQ(server.requestCount(), 0);

    // A clean double tap right after still composes the reply.
    ASSERT_TRUE(doubleTapDetected());
    // The usage count of 1 checked in here, like the two counts below, covers the whole test and
    // so includes the copying.
    expectReplyDelivered(QStringLiteral("Sure, I will send it by Friday."));
    EXPECT_EQ(detections(), 1);
    ASSERT_EQ(server.requestCount(), 1);
}
