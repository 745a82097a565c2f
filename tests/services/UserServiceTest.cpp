/*
 * Drives UserService against a TestCloud and checks how it follows the signed-in user's document:
 * read it, create it when missing, listen to it, hand each good record to the observer, and let go
 * on sign-out or a change of account. Faults and delays are set on the cloud before the step that
 * should meet them. Results arrive asynchronously, so a test first waits for a visible sign of the
 * change and only then checks what must have stayed the same.
 */
#include "support/AppLogCapture.h"
#include "support/services/UserTestSupport.h"

#include "common/AppConstants.h"
#include "common/Formatters.h"
#include "services/UserService.h"
#include "services/UserServiceError.h"
#include "support/TestUtils.h"

#include <gtest/gtest.h>

using TestUtils::await;
using TestUtils::waitUntil;

namespace {

const QString kUsers = AppConstants::FirestoreCollection::users;
const QString kPassword = QStringLiteral("password-1");

class UserServiceTest : public ::testing::Test {
protected:
    // initialize() is left to each test, so that faults, delays and log capture can be in place
    // before the service starts.
    void SetUp() override { service.setUserDataObserver(&observer); }

    // Signs in through the client and waits until the service publishes the user's record.
    QString signInAndWait(const QString& email)
    {
        const QString uid = cloud.createAccountSignedIn(email, kPassword);
        // Comparing the uid matters: a record left from an earlier account would satisfy a plain
        // check for presence. EXPECT is used because ASSERT cannot return from a function that has
        // a result.
        EXPECT_TRUE(waitUntil([&] { return service.currentUserData() && service.currentUserData()->uid == uid; }));
        return uid;
    }

    // Members are destroyed in reverse order. The service uses the cloud and points at the
    // observer, so it stays last in the list and goes first.
    TelemetryCapture telemetry;
    TestCloud cloud;
    RecordingUserDataObserver observer;
    UserService service { cloud.services() };
};

} // namespace

TEST_F(UserServiceTest, MissingDocumentIsCreatedWholeThenFollowed)
{
    AppLogCapture log;
    service.initialize();
    const QString uid = signInAndWait(QStringLiteral("new@example.com"));

    const auto stored = cloud.document(kUsers, uid);
    ASSERT_TRUE(stored);
    const auto decoded = UserData::decode(*stored);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->email, QStringLiteral("new@example.com"));
    EXPECT_EQ(decoded->usageCount, 0);
    EXPECT_EQ(decoded->usageResetMonth, yearMonthFormatter(QDateTime::currentDateTime()));
    EXPECT_TRUE(log.contains(QStringLiteral("✅ 新規ユーザー作成: new@example.com")));
    EXPECT_FALSE(service.isLoading());
    EXPECT_FALSE(service.errorMessage());
    EXPECT_TRUE(service.isListening());
    ASSERT_FALSE(observer.received.isEmpty());
    EXPECT_EQ(observer.received.last().uid, uid);
}

TEST_F(UserServiceTest, SecondInitializeRegistersNothing)
{
    service.initialize();
    service.initialize();
    // The calls are counted only after the record is published, when the load and the creation are
    // both behind us.
    signInAndWait(QStringLiteral("once@example.com"));
    // One listener, one load: the document was read once, so it was created once.
    EXPECT_EQ(cloud.faults().callCount(cloud::CloudCall::getDocument), 1);
    EXPECT_EQ(cloud.faults().callCount(cloud::CloudCall::setDocument), 1);
}

TEST_F(UserServiceTest, SnapshotsAreDecidedInOrder)
{
    service.initialize();
    const QString uid = signInAndWait(QStringLiteral("order@example.com"));
    // Signing in has already published a record, so everything below is measured against these
    // starting values.
    const qsizetype toldBefore = observer.received.size();
    const int stopsBefore = observer.stops;

    // Undecodable: logged, nothing else changes.
    {
        AppLogCapture log;
        // Text where a number belongs makes the whole record undecodable.
        cloud.updateDocument(kUsers, uid, { { UserData::Key::usageCount, QStringLiteral("three") } });
        // The log line is the only sign that the bad snapshot arrived. Without waiting for it, the
        // unchanged count below would prove nothing.
        ASSERT_TRUE(waitUntil(
            [&] { return log.lines().filter(QStringLiteral("❌ ユーザーデータのデコードエラー: ")).size() == 1; }));
        EXPECT_TRUE(service.currentUserData());
        EXPECT_EQ(observer.received.size(), toldBefore);
    }

    // Good, with an old month: published reset, stored as it was.
    cloud.updateDocument(kUsers, uid,
        { { UserData::Key::usageCount, qint64(7) }, { UserData::Key::usageResetMonth, QStringLiteral("2020-01") } });
    // Exactly one more than before: of the two updates, only the readable one reached the
    // observer.
    ASSERT_TRUE(waitUntil([&] { return observer.received.size() == toldBefore + 1; }));
    ASSERT_TRUE(service.currentUserData());
    EXPECT_EQ(service.currentUserData()->usageCount, 0);
    EXPECT_EQ(service.currentUserData()->usageResetMonth, yearMonthFormatter(QDateTime::currentDateTime()));
    // The month's reset lives only in the published record: it shows 0 while the document still
    // holds 7.
    EXPECT_EQ(cloud.document(kUsers, uid)->value(UserData::Key::usageCount), cloud::Value(qint64(7)));
    EXPECT_EQ(observer.received.last(), *service.currentUserData());

    // Missing: absent, the team service keeps its listeners.
    cloud.deleteDocument(kUsers, uid);
    ASSERT_TRUE(waitUntil([&] { return !service.currentUserData(); }));
    // A deleted document clears the record but tells the observer nothing, neither a stop nor a
    // new record.
    EXPECT_EQ(observer.stops, stopsBefore);
    EXPECT_EQ(observer.received.size(), toldBefore + 1);
}

TEST_F(UserServiceTest, ListenerErrorOnlySetsTheMessage)
{
    // Only the listener is refused; reading and creating the document still work.
    cloud.faults().failNext(cloud::CloudCall::addDocumentListener, 1,
        cloud::CloudError::database(cloud::CloudError::permissionDenied, QStringLiteral("denied")));
    AppLogCapture log;
    service.initialize();
    cloud.createAccountSignedIn(QStringLiteral("watch@example.com"), kPassword);
    ASSERT_TRUE(waitUntil([&] { return service.errorMessage().has_value(); }));
    EXPECT_EQ(service.errorMessage(), QStringLiteral("データの監視エラー: denied"));
    // No record is present although the load went through: records are published from the
    // listener's snapshots, not by the load.
    EXPECT_FALSE(service.currentUserData());
    // The database's text goes into the message for the user and stays out of the log.
    EXPECT_TRUE(log.lines().filter(QStringLiteral("denied")).isEmpty());
}

TEST_F(UserServiceTest, FailedLoadSetsTheMessageAndStartsNoListener)
{
    // A read that fails is not a missing document: the load ends there, with loading switched off
    // and no listener started.
    cloud.faults().failNext(cloud::CloudCall::getDocument, 1,
        cloud::CloudError::database(cloud::CloudError::unavailable, QStringLiteral("offline")));
    AppLogCapture log;
    service.initialize();
    cloud.createAccountSignedIn(QStringLiteral("offline@example.com"), kPassword);
    ASSERT_TRUE(waitUntil([&] { return service.errorMessage().has_value(); }));
    EXPECT_EQ(service.errorMessage(), QStringLiteral("ユーザーデータの取得に失敗しました: offline"));
    EXPECT_FALSE(service.isLoading());
    EXPECT_FALSE(service.isListening());
    EXPECT_EQ(log.lines().filter(QStringLiteral("❌ ユーザーデータ取得エラー: ")).size(), 1);
}

TEST_F(UserServiceTest, FailedCreationIsReportedNotSwallowed)
{
    // The read succeeds and finds nothing, then writing the new document fails. The user sees the
    // same sentence as for a failed read, with the write's own reason after it.
    cloud.faults().failNext(cloud::CloudCall::setDocument, 1,
        cloud::CloudError::database(cloud::CloudError::unavailable, QStringLiteral("disk full")));
    AppLogCapture log;
    service.initialize();
    const QString uid = cloud.createAccountSignedIn(QStringLiteral("nodoc@example.com"), kPassword);
    ASSERT_TRUE(waitUntil([&] { return service.errorMessage().has_value(); }));
    EXPECT_EQ(service.errorMessage(), QStringLiteral("ユーザーデータの取得に失敗しました: disk full"));
    EXPECT_FALSE(log.contains(QStringLiteral("✅ 新規ユーザー作成: nodoc@example.com")));
    EXPECT_EQ(log.lines().filter(QStringLiteral("❌ ユーザーデータ取得エラー: ")).size(), 1);
    EXPECT_FALSE(service.isListening());
    EXPECT_FALSE(cloud.document(kUsers, uid));
}

TEST_F(UserServiceTest, SignOutStopsEverything)
{
    service.initialize();
    signInAndWait(QStringLiteral("leave@example.com"));
    // The refused count serves only to leave an error message behind, so that the last check can
    // show that signing out keeps it.
    cloud.faults().failNext(cloud::CloudCall::commit, 1,
        cloud::CloudError::database(cloud::CloudError::permissionDenied, QStringLiteral("x")));
    EXPECT_FALSE(await(service.incrementUsage()));
    const auto messageBefore = service.errorMessage();
    ASSERT_TRUE(messageBefore);
    const int stopsBefore = observer.stops;

    cloud.signOut();
    ASSERT_TRUE(waitUntil([&] { return observer.stops == stopsBefore + 1; }));
    EXPECT_FALSE(service.currentUserData());
    EXPECT_FALSE(service.isListening());
    EXPECT_FALSE(service.isLoading());
    EXPECT_EQ(service.errorMessage(), messageBefore);
}

TEST_F(UserServiceTest, StaleLoadOfAnEarlierAccountPublishesNothing)
{
    // Created without signing in, so the test itself picks the moment of each sign-in.
    const QString first = cloud.createAccount(QStringLiteral("first@example.com"), kPassword);
    const QString second = cloud.createAccount(QStringLiteral("second@example.com"), kPassword);
    service.initialize();
    QTest::qWait(50);

    // The first account's read is slow; meanwhile it signs out and the second signs in.
    cloud.faults().setDelay(cloud::CloudCall::getDocument, std::chrono::milliseconds(300));
    // The read has to begin while the delay is 300 ms, hence the short wait before the delay
    // returns to 0 for the second account. The first read then comes back about 250 ms after the
    // second sign-in, well within the 400 ms waited below.
    cloud.signIn(QStringLiteral("first@example.com"), kPassword);
    QTest::qWait(50);
    cloud.faults().setDelay(cloud::CloudCall::getDocument, std::chrono::milliseconds(0));
    cloud.signOut();
    cloud.signIn(QStringLiteral("second@example.com"), kPassword);

    ASSERT_TRUE(waitUntil([&] { return service.currentUserData() && service.currentUserData()->uid == second; }));
    QTest::qWait(400); // the first account's read has long come back
    ASSERT_TRUE(service.currentUserData());
    EXPECT_EQ(service.currentUserData()->uid, second);
    // The whole list is checked, because a stale record published briefly and then replaced would
    // not show in currentUserData().
    for (const UserData& told : observer.received)
        EXPECT_EQ(told.uid, second);
    // Its document was not created behind the second account's back either.
    EXPECT_FALSE(cloud.document(kUsers, first));
    EXPECT_FALSE(service.isLoading());
}

TEST_F(UserServiceTest, FieldUpdatesNeedTheSignedInUsersRecord)
{
    // Signed in, but before the first snapshot: nothing to update.
    EXPECT_THROW(
        {
            try {
                await(service.updateUserFields({ { UserData::Key::replyTone, QStringLiteral("casual") } },
                    QStringLiteral("返信トーン更新: casual")));
            } catch (const UserServiceError& error) {
                // EXPECT_THROW checks only the type, so the kind and the text are read here and
                // the error is thrown on for the outer check.
                EXPECT_EQ(error.kind(), UserServiceError::Kind::noUserData);
                EXPECT_EQ(error.localizedDescription(), QStringLiteral("ユーザーデータがありません"));
                throw;
            }
        },
        UserServiceError);

    service.initialize();
    const QString uid = signInAndWait(QStringLiteral("fields@example.com"));
    AppLogCapture log;
    const QDateTime old(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    await(service.updateUserFields(
        { { UserData::Key::customPrompt, QStringLiteral("短く") }, { UserData::Key::updatedAt, cloud::Value(old) } },
        QStringLiteral("全設定を一括更新")));
    await(service.updateUserFields(
        { { UserData::Key::triggerKey, QStringLiteral("Shift") } }, QStringLiteral("トリガーキー更新: Shift")));
    const auto stored = UserData::decode(*cloud.document(kUsers, uid));
    ASSERT_TRUE(stored);
    // The second update named only the trigger key; the prompt from the first is still there, so
    // fields are merged, not replaced.
    EXPECT_EQ(stored->customPrompt, QStringLiteral("短く"));
    EXPECT_EQ(stored->triggerKey, QStringLiteral("Shift"));
    // The 2001 time sent by the caller has given way to a current one. The bound is 2021-01-01,
    // which avoids comparing with the exact clock.
    EXPECT_GT(stored->updatedAt, old.addYears(20));
    EXPECT_TRUE(log.contains(QStringLiteral("✅ 全設定を一括更新")));
    EXPECT_TRUE(log.contains(QStringLiteral("✅ トリガーキー更新: Shift")));

    // A failed write passes the database's error on and leaves the message alone.
    cloud.faults().failNext(cloud::CloudCall::updateDocument, 1,
        cloud::CloudError::database(cloud::CloudError::unavailable, QStringLiteral("offline")));
    // The error arrives as a CloudError, not wrapped in a UserServiceError, so callers can tell a
    // failed write from a missing record.
    EXPECT_THROW(await(service.updateUserFields({ { UserData::Key::selectedLanguage, QStringLiteral("English") } },
                     QStringLiteral("表示言語更新: English"))),
        cloud::CloudError);
    EXPECT_FALSE(service.errorMessage());
    EXPECT_FALSE(log.contains(QStringLiteral("✅ 表示言語更新: English")));

    // Signed out, before the service has heard of it: the old record is no longer writable.
    cloud.signOut();
    // The old record must still be held here; otherwise the throw below could come from the
    // missing record, as in the first case, and not from the sign-out.
    ASSERT_TRUE(service.currentUserData());
    EXPECT_THROW(await(service.updateUserFields({ { UserData::Key::selectedLanguage, QStringLiteral("中文") } },
                     QStringLiteral("表示言語更新: 中文"))),
        UserServiceError);
    // Still the language the record was created with: neither the failed nor the refused update
    // got through.
    EXPECT_EQ(UserData::decode(*cloud.document(kUsers, uid))->selectedLanguage, QStringLiteral("日本語"));
}

TEST_F(UserServiceTest, AccountWithoutAddressGetsAnEmptyOne)
{
    ProbeAuthentication probe(cloud.auth());
    probe.hideEmail = true;
    // Declared before the service built on it, so it is destroyed after that service. The
    // fixture's own service is never initialized here and stays out of the way.
    auto services = cloud.servicesWith(probe);
    UserService withoutAddress(*services);
    withoutAddress.initialize();
    const QString uid = cloud.createAccountSignedIn(QStringLiteral("hidden@example.com"), kPassword);
    ASSERT_TRUE(waitUntil([&] { return withoutAddress.currentUserData().has_value(); }));
    EXPECT_EQ(withoutAddress.currentUserData()->email, QString());
    EXPECT_EQ(cloud.document(kUsers, uid)->value(UserData::Key::email), cloud::Value(QString()));
}

TEST_F(UserServiceTest, SwitchingAccountsDropsThePreviousRecordAtOnce)
{
    service.initialize();
    const QString first = signInAndWait(QStringLiteral("a@example.com"));
    cloud.createAccount(QStringLiteral("b@example.com"), kPassword);

    // The second account's document is slow to come; the first one's keeps changing meanwhile.
    cloud.faults().setDelay(cloud::CloudCall::getDocument, std::chrono::milliseconds(300));
    cloud.signIn(QStringLiteral("b@example.com"), kPassword);
    // This catches the service inside the 300 ms read, the window in which the first account's
    // record must already be gone.
    ASSERT_TRUE(waitUntil([&] { return service.isLoading(); }));
    EXPECT_FALSE(service.currentUserData());
    const qsizetype told = observer.received.size();
    // A listener still attached to the first account would publish this change, and the loop at
    // the end would find it.
    cloud.updateDocument(kUsers, first, { { UserData::Key::replyTone, QStringLiteral("casual") } });
    ASSERT_TRUE(waitUntil([&] { return !service.isLoading(); }));
    // A second wait is needed because loading can end before the listener's first snapshot brings
    // the record.
    ASSERT_TRUE(waitUntil([&] { return service.currentUserData().has_value(); }));
    EXPECT_EQ(service.currentUserData()->email, QStringLiteral("b@example.com"));
    // Starts at the count taken after the switch, since the earlier entries rightly belong to the
    // first account.
    for (qsizetype i = told; i < observer.received.size(); ++i)
        EXPECT_EQ(observer.received.at(i).email, QStringLiteral("b@example.com"));
}
