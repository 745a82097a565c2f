/*
 * Drives AuthService against a test cloud and checks where an outcome shows: the service's own
 * state, the lines of the app log and the captured telemetry. A test arranges an account or queues
 * a fault, opens a log capture, runs the operation and then compares. Which of the three places a
 * failure reaches differs between sign-up, sign-in, sign-out and password reset, so the checks for
 * absent entries matter as much as the others. Tests of start-up, listeners or a hidden address
 * build a second service beside the fixture's.
 */
#include "app/telemetry/AppTelemetry.h"
#include "support/AppLogCapture.h"
#include "support/services/UserTestSupport.h"

#include "services/AuthService.h"
#include "support/TestUtils.h"

#include <gtest/gtest.h>

using TestUtils::await;
using TestUtils::waitUntil;

namespace {

const QString kEmail = QStringLiteral("aiko@example.com");
// Logs, messages and telemetry are searched for this exact text, so it must stay unlike anything
// they could contain by chance.
const QString kPassword = QStringLiteral("s3cret-Pass!");

// The members depend on their order: the cloud must exist before the service takes its services,
// and as members are destroyed in reverse, the service goes first.
class AuthServiceTest : public ::testing::Test {
protected:
    TelemetryCapture telemetry;
    TestCloud cloud;
    AuthService service { cloud.services(), std::make_shared<AppTelemetry>() };

    // Runs the operation and returns its QuiblyError, or nullopt when it succeeds. It takes a
    // callable and not a started operation, so an error thrown while starting is caught as well as
    // one that await rethrows. An exception of an unrelated type passes through and fails the
    // test.
    template <typename Operation> std::optional<QuiblyError> failureOf(Operation operation)
    {
        try {
            await(operation());
        } catch (const QuiblyError& error) {
            return error;
        }
        return std::nullopt;
    }
};

} // namespace

TEST_F(AuthServiceTest, SignUpSignsInAndReportsPseudonymously)
{
    AppLogCapture log;
    await(service.signUp(kEmail, kPassword));

    EXPECT_TRUE(service.isLoggedIn());
    ASSERT_TRUE(service.currentUser());
    const QString uid = service.currentUser()->uid;
    EXPECT_FALSE(service.isLoading());
    EXPECT_FALSE(service.errorMessage());
    EXPECT_TRUE(log.contains(QStringLiteral("✅ 会員登録成功: ") + kEmail));

    const auto events = telemetry.events(QStringLiteral("sign_up"));
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events.first().value("parameters").toObject().value("method").toString(), QStringLiteral("email"));
    const QString analyticsId = telemetry.lastAnalyticsUserId();
    EXPECT_FALSE(analyticsId.isEmpty());
    // Analytics must get an id other than the account's uid, and crash reports must carry that
    // same id, or the two could not be matched.
    EXPECT_NE(analyticsId, uid);
    EXPECT_EQ(telemetry.lastCrashUserId(), analyticsId);

    // The same account signing in again in this run carries the same pseudonym.
    service.signOut();
    await(service.signIn(kEmail, kPassword));
    EXPECT_TRUE(log.contains(QStringLiteral("✅ ログイン成功: ") + kEmail));
    // One event for the whole test: signing up also signs the user in, but it must not count as a
    // login.
    EXPECT_EQ(telemetry.events(QStringLiteral("login")).size(), 1);
    EXPECT_EQ(telemetry.lastAnalyticsUserId(), analyticsId);
    // The capture has been open since before the sign-up, so this covers both operations.
    EXPECT_FALSE(log.text().contains(kPassword));
}

TEST_F(AuthServiceTest, SignUpFailureIsTranslatedLoggedCountedAndRecorded)
{
    // The address is taken beforehand, so the sign-up below fails with 17007 whatever its password
    // is.
    cloud.createAccount(kEmail, kPassword);
    AppLogCapture log;
    const auto failure = failureOf([&] { return service.signUp(kEmail, QStringLiteral("another-pass")); });

    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code(), 17007);
    // The user sees the translated text, while the log and the telemetry below keep the client's
    // own description.
    EXPECT_EQ(service.errorMessage(), QStringLiteral("このメールアドレスは既に使用されています"));
    EXPECT_FALSE(service.isLoading());
    EXPECT_FALSE(service.isLoggedIn());
    EXPECT_TRUE(log.contains(
        QStringLiteral("❌ Error: ") + failure->localizedDescription() + QStringLiteral(" | Context: 会員登録")));
    const auto errors = telemetry.events(QStringLiteral("error_occurred"));
    ASSERT_EQ(errors.size(), 1);
    const QJsonObject parameters = errors.first().value("parameters").toObject();
    EXPECT_EQ(parameters.value("error_type").toString(), QStringLiteral("sign_up_failed"));
    EXPECT_EQ(parameters.value("error_context").toString(), QStringLiteral("AuthService.signUp"));
    EXPECT_EQ(parameters.value("error_message").toString(), failure->localizedDescription());
    const auto records = telemetry.crashRecords();
    // A failed sign-up leaves a crash record as well as an event; a failed sign-in leaves only the
    // event.
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records.first().value("context").toString(), QStringLiteral("会員登録"));
}

TEST_F(AuthServiceTest, SignInFailureLogsItsDetailsInOrder)
{
    // The fault is queued for one call, so no account is needed. Its two user-info entries
    // determine the number of log lines expected below.
    cloud.faults().failNext(cloud::CloudCall::signIn, 1,
        cloud::CloudError(cloud::CloudError::authDomain, 17009, QStringLiteral("wrong password"),
            { { cloud::CloudError::failureReasonKey, QStringLiteral("bad credentials") },
                { QStringLiteral("attempt"), QStringLiteral("3") } }));
    AppLogCapture log;
    const auto failure = failureOf([&] { return service.signIn(kEmail, kPassword); });

    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code(), 17009);
    EXPECT_EQ(service.errorMessage(), QStringLiteral("パスワードが間違っています"));
    EXPECT_FALSE(service.isLoading());
    const QStringList lines = log.lines();
    ASSERT_GE(lines.size(), 6);
    // The first four lines have a fixed order: description, domain, code, reason. The reason is
    // itself a user-info entry and so is written a second time below, which gives 4 + 2 = 6 lines.
    EXPECT_EQ(lines.mid(0, 4),
        (QStringList { QStringLiteral("❌ ログインエラー: wrong password"),
            QStringLiteral("❌ エラードメイン: ") + cloud::CloudError::authDomain,
            QStringLiteral("❌ エラーコード: 17009"), QStringLiteral("❌ 理由: bad credentials") }));
    // One line per user-info entry; their order is the map's own.
    EXPECT_TRUE(lines.mid(4).contains(QStringLiteral("❌ userInfo[attempt]: 3")));
    EXPECT_TRUE(lines.mid(4).contains(
        QStringLiteral("❌ userInfo[") + cloud::CloudError::failureReasonKey + QStringLiteral("]: bad credentials")));
    EXPECT_EQ(lines.size(), 6);
    EXPECT_EQ(telemetry.events(QStringLiteral("error_occurred"))
                  .first()
                  .value("parameters")
                  .toObject()
                  .value("error_type")
                  .toString(),
        QStringLiteral("sign_in_failed"));
    EXPECT_TRUE(telemetry.crashRecords().isEmpty());
}

TEST_F(AuthServiceTest, SignInFailureWithoutUserInfoWritesThreeLines)
{
    // Without user info there is neither a reason line nor any userInfo line, so three of the
    // kinds of line remain: description, domain and code.
    cloud.faults().failNext(cloud::CloudCall::signIn, 1,
        cloud::CloudError(QStringLiteral("OtherDomain"), 17020, QStringLiteral("offline")));
    AppLogCapture log;
    const auto failure = failureOf([&] { return service.signIn(kEmail, kPassword); });

    ASSERT_TRUE(failure);
    // The domain is a foreign one, yet code 17020 still selects its fixed text.
    EXPECT_EQ(service.errorMessage(), QStringLiteral("ネットワーク接続を確認してください"));
    EXPECT_EQ(log.lines(),
        (QStringList { QStringLiteral("❌ ログインエラー: offline"), QStringLiteral("❌ エラードメイン: OtherDomain"),
            QStringLiteral("❌ エラーコード: 17020") }));
}

TEST_F(AuthServiceTest, PasswordEchoedByTheClientGoesNowhere)
{
    // The password sits in both the description and a user-info value. Code 17999 has no fixed
    // text, so the message shown to the user is built from the description and would carry the
    // password along if it were not removed first.
    cloud.faults().failNext(cloud::CloudCall::signIn, 1,
        cloud::CloudError(cloud::CloudError::authDomain, 17999, QStringLiteral("rejected ") + kPassword,
            { { QStringLiteral("request"), QStringLiteral("password=") + kPassword } }));
    AppLogCapture log;
    const auto failure = failureOf([&] { return service.signIn(kEmail, kPassword); });

    ASSERT_TRUE(failure);
    // Only the texts change; the code must reach the caller as it was.
    EXPECT_EQ(failure->code(), 17999);
    EXPECT_FALSE(failure->localizedDescription().contains(kPassword));
    EXPECT_FALSE(failure->userInfo().value(QStringLiteral("request")).contains(kPassword));
    EXPECT_FALSE(service.errorMessageText().contains(kPassword));
    EXPECT_FALSE(log.text().contains(kPassword));
    EXPECT_FALSE(telemetry.allText().contains(kPassword));
}

TEST_F(AuthServiceTest, SignOutClearsTheUserAndTelemetryIds)
{
    await(service.signUp(kEmail, kPassword));
    // Opened after the sign-up, so the log holds only what signing out writes.
    AppLogCapture log;
    service.signOut();

    EXPECT_FALSE(service.isLoggedIn());
    EXPECT_FALSE(service.currentUser());
    EXPECT_TRUE(log.contains(QStringLiteral("✅ ログアウト成功")));
    const auto logouts = telemetry.events(QStringLiteral("logout"));
    ASSERT_EQ(logouts.size(), 1);
    // The event has no "parameters" key at all, which differs from an empty object.
    EXPECT_FALSE(logouts.first().contains("parameters"));
    EXPECT_TRUE(telemetry.analyticsUserIdCleared());
    EXPECT_EQ(telemetry.lastCrashUserId(), QString(""));
}

TEST_F(AuthServiceTest, FailedSignOutKeepsTheUserSignedIn)
{
    await(service.signUp(kEmail, kPassword));
    cloud.faults().failNext(cloud::CloudCall::signOut, 1,
        cloud::CloudError::database(cloud::CloudError::unavailable, QStringLiteral("keychain busy")));
    AppLogCapture log;
    // Signing out is not awaited: it reports failure by throwing from the call itself.
    EXPECT_THROW(service.signOut(), QuiblyError);

    // The cloud still holds the session, so the service must not drop its user before the cloud's
    // sign-out has succeeded.
    EXPECT_TRUE(service.isLoggedIn());
    EXPECT_TRUE(service.currentUser());
    // A failed sign-out shows a fixed text; the client's description goes to the log line only.
    EXPECT_EQ(service.errorMessage(), QStringLiteral("ログアウトに失敗しました"));
    EXPECT_TRUE(log.contains(QStringLiteral("❌ Error: keychain busy | Context: ログアウト")));
    EXPECT_TRUE(telemetry.events(QStringLiteral("logout")).isEmpty());
    ASSERT_EQ(telemetry.crashRecords().size(), 1);
    EXPECT_EQ(telemetry.crashRecords().first().value("context").toString(), QStringLiteral("ログアウト"));
}

TEST_F(AuthServiceTest, PasswordResetFailureIsTranslatedAndNotReported)
{
    struct Case {
        QString email;
        int code;
        // Empty marks a code without a fixed text; the loop then builds the expected message from
        // the failure's own description.
        QString message;
    };
    cloud.createAccount(kEmail, kPassword);
    // The embedded account store has no mail transport: a known address fails with 17999.
    const QList<Case> cases {
        { QStringLiteral("nobody@example.com"), 17011, QStringLiteral("このメールアドレスは登録されていません") },
        { kEmail, 17999, QString() },
    };
    AppLogCapture log;
    for (const Case& c : cases) {
        const auto failure = failureOf([&] { return service.resetPassword(c.email); });
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->code(), c.code);
        const QString expected = c.message.isEmpty()
            ? QStringLiteral("エラーが発生しました: ") + failure->localizedDescription()
            : c.message;
        EXPECT_EQ(service.errorMessage(), expected);
        EXPECT_FALSE(service.isLoading());
    }
    // The capture spans both cases. A failed reset shows only in the service's message, with no
    // log line, event or crash record.
    EXPECT_TRUE(log.lines().isEmpty());
    EXPECT_TRUE(telemetry.events(QStringLiteral("error_occurred")).isEmpty());
    EXPECT_TRUE(telemetry.crashRecords().isEmpty());
}

TEST_F(AuthServiceTest, InitializeTwiceRegistersOneListener)
{
    // The probe stands in front of the real authentication and counts the listeners registered
    // through it.
    ProbeAuthentication counting(cloud.auth());
    auto services = cloud.servicesWith(counting);
    AuthService counted(*services);
    counted.initialize();
    counted.initialize();
    EXPECT_EQ(counting.stateListeners, 1);

    // The listener follows a sign-in made elsewhere in the process.
    cloud.createAccountSignedIn(kEmail, kPassword);
    // The sign-in went through the cloud and not through this service, so the change arrives by
    // the listener and has to be waited for.
    EXPECT_TRUE(waitUntil([&] { return counted.isLoggedIn(); }));
    EXPECT_EQ(counted.currentUserEmail(), kEmail);
    cloud.signOut();
    EXPECT_TRUE(waitUntil([&] { return !counted.isLoggedIn(); }));
}

TEST_F(AuthServiceTest, UserKeptSignedInIsCurrentAtOnce)
{
    cloud.createAccountSignedIn(kEmail, kPassword);
    // Built after the sign-in, as at an app start with a kept session. There is no wait below: the
    // user must be known by the time initialize returns.
    AuthService startingUp(cloud.services());
    startingUp.initialize();
    EXPECT_TRUE(startingUp.isLoggedIn());
    ASSERT_TRUE(startingUp.currentUser());
    EXPECT_EQ(startingUp.currentUser()->email, kEmail);
}

TEST_F(AuthServiceTest, OverlappingSignInsEndLoadingWithTheFirst)
{
    cloud.createAccount(kEmail, kPassword);
    // The delay keeps both calls under way long enough for the loading state to be seen.
    cloud.faults().setDelay(cloud::CloudCall::signIn, std::chrono::milliseconds(30));
    auto first = service.signIn(kEmail, kPassword);
    auto second = service.signIn(kEmail, kPassword);
    EXPECT_TRUE(service.isLoading());
    await(std::move(first));
    // Loading is a flag and not a count of calls: the first sign-in to finish clears it, even if
    // the second is still running.
    EXPECT_FALSE(service.isLoading());
    await(std::move(second));
    EXPECT_TRUE(service.isLoggedIn());
}

TEST_F(AuthServiceTest, AccountWithoutAddressIsLoggedAsUnknown)
{
    cloud.createAccount(kEmail, kPassword);
    ProbeAuthentication probe(cloud.auth());
    // The account does have an address, but the probe hides it, so the log falls back to a
    // placeholder and the service reports an empty address.
    probe.hideEmail = true;
    auto services = cloud.servicesWith(probe);
    AuthService withoutAddress(*services);
    AppLogCapture log;
    await(withoutAddress.signIn(kEmail, kPassword));
    EXPECT_TRUE(log.contains(QStringLiteral("✅ ログイン成功: 不明")));
    EXPECT_EQ(withoutAddress.currentUserEmail(), QString());
}
