/*
 * Builds a QuiblyApp from a StartupEnvironment of fakes and judges the start-up by its log, its
 * telemetry and the state of the shared services. Constructing the app runs the sequence, so each
 * environment and log capture has to be ready before it. What the constructor logs is checked
 * straight away, while answers that arrive asynchronously are polled with waitUntil. The services
 * are process-wide, so the fixture resets them before and after each case.
 */
#include "app/startup/QuiblyApp.h"
#include "cloud/CloudServices.h"
#include "common/QuiblyError.h"
#include "services/AuthService.h"
#include "services/InvitationService.h"
#include "services/StripeService.h"
#include "services/TeamService.h"
#include "services/UserService.h"
#include "support/AppLogCapture.h"
#include "support/TestUtils.h"

#include "support/AppStateTestSupport.h"
#include "support/screens/PermissionTestSupport.h"

#include <QJsonDocument>

#include <functional>
#include <vector>

#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

namespace {

// Like the desktop's status: the asynchronous answer takes a round trip, so only a check
// that waits for it can log it in its place.
class RoundTripAccessibilityStatus final : public AccessibilityStatus {
public:
    QCoro::Task<bool> isBusEnabled() override
    {
        co_await QCoro::sleepFor(std::chrono::milliseconds(50));
        co_return false;
    }
    // Agrees with the delayed answer, so both lead to the same warning and only its place in the
    // log can differ.
    bool isBusEnabledNow(std::chrono::milliseconds) override { return false; }
    QCoro::Task<bool> enableBus() override
    {
        ++enableCalls;
        co_return false;
    }
    bool hasInputExtensions() override { return true; }

    // Public so that a test can read it after the object has been handed over to the platform.
    int enableCalls = 0;
};

// A fresh embedded backend and fresh account services for each start-up.
class StartupSequenceTest : public ::testing::Test {
protected:
    StartupSequenceTest()
    {
        // The in-memory backend goes in before any service is asked for; the members below are
        // already built when this body runs.
        cloud::CloudServices::installShared(cloud);
        resetServices();
    }
    ~StartupSequenceTest() override
    {
        // Services are dropped while their backend is still installed; the cloud member itself is
        // destroyed only after this body.
        resetServices();
        cloud::CloudServices::installShared(nullptr);
    }

    static void resetServices()
    {
        TeamService::installShared(nullptr);
        InvitationService::installShared(nullptr);
        StripeService::installShared(nullptr);
        UserService::installShared(nullptr);
        AuthService::installShared(nullptr);
    }

    // Hands out raw pointers into the fixture. They stay valid for an app that is local to a test
    // body, because locals are destroyed before the fixture's members.
    StartupEnvironment environment()
    {
        StartupEnvironment env;
        env.cloud = cloud.get();
        env.permissions = permissions.platform.get();
        return env;
    }

    // True when `expected` appear in `lines` in this order (other lines may come between).
    static bool inOrder(const QStringList& lines, const QStringList& expected)
    {
        // at is where the next search begins. With lines {A, B} and expected {B, A}, B is found at
        // 1, at becomes 2, and A is no longer found, so the result is false.
        qsizetype at = 0;
        for (const QString& line : expected) {
            at = lines.indexOf(line, at);
            if (at < 0)
                return false;
            // Steps past the match, so a line expected twice has to be logged twice.
            ++at;
        }
        return true;
    }

    std::shared_ptr<cloud::CloudServices> cloud = cloud::CloudServices::createInMemory();
    PermissionsFake permissions { false, true };
    TelemetryCapture telemetry;
};

TEST_F(StartupSequenceTest, BringsTheServicesUpInOrder)
{
    auto status = std::make_unique<RoundTripAccessibilityStatus>();
    // Taken before the pointer is moved away; the object then belongs to platform, which outlives
    // every use of this reference.
    RoundTripAccessibilityStatus& accessibility = *status;
    auto notifier = std::make_unique<NotifierFake>();
    notifier->setAuthorized(true);
    PermissionChecksPlatform platform(std::move(status), std::move(notifier), [] { return false; });
    StartupEnvironment env = environment();
    env.permissions = &platform;
    AppLogCapture log;
    QuiblyApp app(env);
    // The notification result is left out of this list because its answer comes asynchronously; it
    // is awaited separately below.
    const QStringList expected = {
        QStringLiteral("🚀 QuiblyApp init() 開始"),
        QStringLiteral("🔥 ホスティングサービスの初期設定完了"),
        QStringLiteral("🔥 クラッシュレポーター準備完了"),
        QStringLiteral("📊 Analytics: リリースモードで初期化"),
        QStringLiteral("📊 Analytics 初期化完了"),
        QStringLiteral("🔐 キーチェーン共有を無効化"),
        QStringLiteral("🔥 ドキュメントデータベース: メモリキャッシュで設定完了"),
        QStringLiteral("⚠️ アクセシビリティ権限: 許可が必要です"),
        QStringLiteral("🔧 サービス初期化開始"),
        QStringLiteral("✅ AuthService 初期化完了"),
        QStringLiteral("✅ UserService 初期化完了"),
        QStringLiteral("🔧 サービス初期化完了"),
        QStringLiteral("🚀 QuiblyApp init() 完了"),
    };
    EXPECT_TRUE(inOrder(log.lines(), expected)) << log.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(TestUtils::waitUntil([&] { return log.contains(QStringLiteral("✅ 通知権限: 許可済み")); }));
    EXPECT_TRUE(telemetry.eventNames().contains(QStringLiteral("app_launch")));
    // The check never switches the accessibility bus on by itself.
    EXPECT_EQ(accessibility.enableCalls, 0);
    // Counted after the notification answer has arrived: the immediate and the delayed status
    // check must not both log the warning.
    EXPECT_EQ(log.lines().count(QStringLiteral("⚠️ アクセシビリティ権限: 許可が必要です")), 1);
    EXPECT_FALSE(app.hasAppState());
}

TEST_F(StartupSequenceTest, DeniedNotificationsAreOnlyLogged)
{
    // Set before the app is built, since the constructor starts the check.
    permissions.notifier->setAuthorized(false);
    AppLogCapture log;
    QuiblyApp app(environment());
    EXPECT_TRUE(TestUtils::waitUntil(
        [&] { return log.contains(QStringLiteral("⚠️ 通知権限: 拒否されました")); }));
    EXPECT_TRUE(log.contains(QStringLiteral("🚀 QuiblyApp init() 完了")));
}

TEST_F(StartupSequenceTest, CredentialStoreFailureIsLoggedRecordedAndStartUpGoesOn)
{
    StartupEnvironment env = environment();
    // The message thrown here has to turn up in two places: in the log, joined with the context of
    // the failed step, and in a crash record.
    env.configureCredentialStore
        = [] { throw QuiblyError(QStringLiteral("test"), 7, QStringLiteral("保存先がありません")); };
    AppLogCapture log;
    QuiblyApp app(env);
    EXPECT_TRUE(log.contains(QStringLiteral("❌ Error: 保存先がありません | Context: キーチェーン設定")));
    // The success line of the same step must be missing, while the closing line of the sequence
    // still comes.
    EXPECT_FALSE(log.contains(QStringLiteral("🔐 キーチェーン共有を無効化")));
    EXPECT_TRUE(log.contains(QStringLiteral("🚀 QuiblyApp init() 完了")));
    bool recorded = false;
    for (const QJsonObject& record : telemetry.crashes->records) {
        // Searches the whole serialized record, so the test does not depend on which field holds
        // the text. toJson() keeps Japanese characters as UTF-8 instead of escaping them, which
        // lets contains() find them. Context and message must be in the same record.
        const QString text = QString::fromUtf8(QJsonDocument(record).toJson());
        recorded = recorded
            || (text.contains(QStringLiteral("キーチェーン設定"))
                && text.contains(QStringLiteral("保存先がありません")));
    }
    EXPECT_TRUE(recorded);
}

// The application's own start hands the checks that only log to its first window: they must
// neither hold the window up nor get lost.
TEST_F(StartupSequenceTest, ChecksHandedToTheFirstWindowRunWhenItShows)
{
    permissions.notifier->setAuthorized(true);
    std::vector<std::function<void()>> handedOver;
    StartupEnvironment env = environment();
    // Keeps the work instead of running it, which lets the test decide when the first window
    // shows. handedOver is declared before the app and therefore outlives it.
    env.afterFirstWindow = [&](std::function<void()> work) { handedOver.push_back(std::move(work)); };
    AppLogCapture log;
    QuiblyApp app(env);
    const QString accessibility = QStringLiteral("⚠️ アクセシビリティ権限: 許可が必要です");
    const QString notifications = QStringLiteral("✅ 通知権限: 許可済み");
    EXPECT_TRUE(log.contains(QStringLiteral("🚀 QuiblyApp init() 完了")));
    // The start-up has finished by now, so a warning already present would mean the check ran
    // without waiting for the window.
    EXPECT_FALSE(log.contains(accessibility));
    ASSERT_FALSE(handedOver.empty());

    for (const std::function<void()>& work : handedOver)
        work();
    // Running the work only starts the checks; their log lines may come later, so both are
    // awaited.
    EXPECT_TRUE(TestUtils::waitUntil([&] { return log.contains(accessibility) && log.contains(notifications); }))
        << log.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(log.lines().count(accessibility), 1);
}

// A sign-up reaches the team service through the chain start-up wires: the user's document,
// then the team the user creates, comes back through the listeners.
TEST_F(StartupSequenceTest, WiresTheUserDocumentToTheTeamService)
{
    // Not named again, but it has to live through the whole test: its construction wires the
    // services used below.
    QuiblyApp app(environment());
    TestUtils::await(AuthService::shared().signUp(QStringLiteral("startup@example.com"), QStringLiteral("password1")));
    // Each step is awaited before the next, because login state, user document and team arrive
    // through listeners and not with the return of the call.
    ASSERT_TRUE(TestUtils::waitUntil([] { return AuthService::shared().isLoggedIn(); }));
    ASSERT_TRUE(TestUtils::waitUntil([] { return UserService::shared().currentUserData().has_value(); }));
    TestUtils::await(TeamService::shared().createTeam(QStringLiteral("起動テスト")));
    ASSERT_TRUE(TestUtils::waitUntil([] {
        // The team id has to reach the user document before the team can follow it, so the
        // condition asks for both.
        const auto& user = UserService::shared().currentUserData();
        return user && user->teamId && TeamService::shared().currentTeam().has_value();
    }));
    EXPECT_EQ(TeamService::shared().teamName(), QStringLiteral("起動テスト"));

    // The chain also works backwards: signing out has to clear the team without any call to the
    // team service.
    AuthService::shared().signOut();
    EXPECT_TRUE(TestUtils::waitUntil([] { return !TeamService::shared().currentTeam().has_value(); }));
}

} // namespace
