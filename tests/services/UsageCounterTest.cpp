#include "support/AppLogCapture.h"
#include "support/services/UserTestSupport.h"

#include "common/AppConstants.h"
#include "common/Formatters.h"
#include "services/TeamData.h"
#include "services/UserService.h"
#include "support/TestUtils.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using TestUtils::await;
using TestUtils::waitUntil;

namespace {

const QString kUsers = AppConstants::FirestoreCollection::users;
const QString kTeams = AppConstants::FirestoreCollection::teams;
const QString kTeamId = QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF");

class UsageCounterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        service.setClock([this] { return now; });
        service.setUserDataObserver(&observer);
        service.initialize();
        uid = cloud.createAccountSignedIn(QStringLiteral("count@example.com"), QStringLiteral("password-1"));
        ASSERT_TRUE(waitUntil([&] { return service.currentUserData().has_value(); }));
    }

    // Changes the user's document and waits until the change is published.
    void updateUser(const cloud::FieldUpdates& updates)
    {
        const qsizetype before = observer.received.size();
        cloud.updateDocument(kUsers, uid, updates);
        ASSERT_TRUE(waitUntil([&] { return observer.received.size() > before; }));
    }

    // The team lists the user among its members, as after accepting an invitation.
    void joinTeam(TeamData team)
    {
        team.memberIds.append(uid);
        cloud.setDocument(kTeams, team.teamId, team.encode());
        updateUser({ { UserData::Key::teamId, team.teamId }, { UserData::Key::teamRole, QStringLiteral("member") } });
    }

    UserData storedUser() { return *UserData::decode(*cloud.document(kUsers, uid)); }
    TeamData storedTeam() { return *TeamData::decode(*cloud.document(kTeams, kTeamId)); }

    static TeamData team(const QDateTime& periodStart, qint64 anchorDay, qint64 count)
    {
        TeamData data = TeamData::create(kTeamId, QStringLiteral("営業部"), QStringLiteral("someone"), periodStart);
        data.billingAnchorDay = anchorDay;
        data.totalUsageCount = count;
        return data;
    }

    QDateTime now = QDateTime::currentDateTime();
    TelemetryCapture telemetry;
    TestCloud cloud;
    RecordingUserDataObserver observer;
    UserService service { cloud.services() };
    QString uid;
};

cloud::CloudError offline()
{
    return cloud::CloudError::database(cloud::CloudError::unavailable, QStringLiteral("offline"));
}

} // namespace

TEST(UsageCounterWithoutUser, NothingIsCountedWithoutARecord)
{
    TestCloud cloud;
    UserService service { cloud.services() };
    EXPECT_FALSE(await(service.incrementUsage()));
    EXPECT_EQ(service.errorMessage(), QStringLiteral("ユーザーデータがありません"));
    EXPECT_EQ(cloud.faults().callCount(cloud::CloudCall::updateDocument), 0);
    EXPECT_EQ(cloud.faults().callCount(cloud::CloudCall::getDocument), 0);
}

TEST_F(UsageCounterTest, PersonalCounterAddsUpWithinTheMonth)
{
    AppLogCapture log;
    EXPECT_TRUE(await(service.incrementUsage()));
    ASSERT_TRUE(waitUntil([&] { return service.currentUserData()->usageCount == 1; }));
    EXPECT_TRUE(await(service.incrementUsage()));
    EXPECT_EQ(storedUser().usageCount, 2);
    EXPECT_EQ(storedUser().usageResetMonth, yearMonthFormatter(now));
    EXPECT_EQ(log.lines().filter(QStringLiteral("✅ 利用回数更新: ")),
        (QStringList { QStringLiteral("✅ 利用回数更新: 1"), QStringLiteral("✅ 利用回数更新: 2") }));
}

TEST_F(UsageCounterTest, StoredOldMonthStartsAgainAtOne)
{
    // Shown as 0 in this month, but the document still counts an old one.
    updateUser(
        { { UserData::Key::usageCount, qint64(41) }, { UserData::Key::usageResetMonth, QStringLiteral("2020-01") } });
    EXPECT_EQ(service.currentUserData()->usageCount, 0);

    AppLogCapture log;
    EXPECT_TRUE(await(service.incrementUsage()));
    EXPECT_EQ(storedUser().usageCount, 1);
    EXPECT_EQ(storedUser().usageResetMonth, yearMonthFormatter(now));
    EXPECT_TRUE(log.contains(QStringLiteral("✅ 利用回数更新: 1")));
}

TEST_F(UsageCounterTest, MonthTurningWhileRunningStartsTheNewMonth)
{
    updateUser({ { UserData::Key::usageCount, qint64(5) } });
    now = now.addMonths(1);

    AppLogCapture log;
    EXPECT_TRUE(await(service.incrementUsage()));
    EXPECT_EQ(storedUser().usageCount, 1);
    EXPECT_EQ(storedUser().usageResetMonth, yearMonthFormatter(now));
    EXPECT_TRUE(log.contains(QStringLiteral("✅ 利用回数更新: 6")));

    // A second reply before the snapshot arrives adds to the new month.
    EXPECT_TRUE(await(service.incrementUsage()));
    EXPECT_EQ(storedUser().usageCount, 2);
}

// A use the server could not take stays queued, and goes, once, with the next round.
TEST_F(UsageCounterTest, AnUnreachableServerKeepsTheUseUntilItCanBeCounted)
{
    updateUser({ { UserData::Key::usageCount, qint64(3) } });
    cloud.faults().failNext(cloud::CloudCall::commit, 1, offline());
    AppLogCapture log;
    EXPECT_FALSE(await(service.incrementUsage()));
    EXPECT_EQ(service.errorMessage(), QStringLiteral("利用回数の更新に失敗しました"));
    EXPECT_EQ(log.lines().filter(QStringLiteral("❌ 利用回数更新エラー: ")).size(), 1);
    EXPECT_TRUE(
        log.lines().filter(QStringLiteral("❌ 利用回数更新エラー: ")).first().contains(QStringLiteral("offline")));
    EXPECT_EQ(storedUser().usageCount, 3);
    EXPECT_EQ(service.usageCounter().pending().counts().size(), 1);

    // The next reply sends the waiting use first, then its own.
    EXPECT_TRUE(await(service.incrementUsage()));
    EXPECT_EQ(storedUser().usageCount, 5);
    EXPECT_TRUE(service.usageCounter().pending().counts().isEmpty());
}

// Waiting uses go on their own, after a pause that grows while the server stays away.
TEST_F(UsageCounterTest, WaitingUsesAreSentAgainAfterAPause)
{
    service.usageCounter().setRetryWaits({ std::chrono::milliseconds(10), std::chrono::milliseconds(40) });
    cloud.faults().failNext(cloud::CloudCall::commit, 3, offline());
    EXPECT_FALSE(await(service.incrementUsage()));
    ASSERT_TRUE(waitUntil([&] { return service.usageCounter().pending().counts().isEmpty(); }));
    EXPECT_EQ(storedUser().usageCount, 1);
    EXPECT_EQ(cloud.faults().callCount(cloud::CloudCall::commit), 4);
}

// A use kept until after the month turned, by when the document counts the new month, is not
// written: its month's counter is gone, and writing it would take the document back a month.
TEST_F(UsageCounterTest, AUseKeptPastTheMonthsTurnIsNotWrittenIntoTheNewMonth)
{
    cloud.faults().failNext(cloud::CloudCall::commit, 1, offline());
    EXPECT_FALSE(await(service.incrementUsage()));
    now = now.addMonths(1);
    updateUser(
        { { UserData::Key::usageCount, qint64(2) }, { UserData::Key::usageResetMonth, yearMonthFormatter(now) } });
    ASSERT_TRUE(waitUntil([&] { return service.usageCounter().pending().counts().isEmpty(); }));
    EXPECT_EQ(storedUser().usageCount, 2);
    EXPECT_EQ(storedUser().usageResetMonth, yearMonthFormatter(now));
}

// The queue is on disk: a use the server never took in one run is counted in the next.
TEST_F(UsageCounterTest, AWaitingUseOutlivesTheApp)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Quibly/pending-usage.json"));
    {
        UserService first { cloud.services() };
        first.usageCounter().useFile(file);
        first.initialize();
        ASSERT_TRUE(waitUntil([&] { return first.currentUserData().has_value(); }));
        cloud.faults().failNext(cloud::CloudCall::commit, 1, offline());
        EXPECT_FALSE(await(first.incrementUsage()));
    }
    ASSERT_TRUE(QFile::exists(file));
    EXPECT_EQ(QFile(file).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    EXPECT_EQ(storedUser().usageCount, 0);

    UserService next { cloud.services() };
    next.usageCounter().useFile(file);
    next.initialize();
    // Sent as soon as the account's record is published.
    ASSERT_TRUE(waitUntil([&] { return next.usageCounter().pending().counts().isEmpty(); }));
    EXPECT_EQ(storedUser().usageCount, 1);
    EXPECT_EQ(storedUser().usageResetMonth, yearMonthFormatter(now));
}

// The team's statistics read the members' own counts: a member's reply shows there too.
TEST_F(UsageCounterTest, TeamMemberCountsInTheTeamAndInTheirOwnMonth)
{
    updateUser(
        { { UserData::Key::usageCount, qint64(9) }, { UserData::Key::usageResetMonth, yearMonthFormatter(now) } });
    joinTeam(team(now.addDays(-1), now.addDays(-1).date().day(), 4));

    AppLogCapture log;
    EXPECT_TRUE(await(service.incrementUsage()));
    EXPECT_EQ(storedTeam().totalUsageCount, 5);
    EXPECT_EQ(storedUser().usageCount, 10);
    EXPECT_EQ(storedUser().usageResetMonth, yearMonthFormatter(now));
    EXPECT_EQ(log.lines().filter(QStringLiteral("✅")),
        (QStringList { QStringLiteral("✅ 利用回数更新: 10"), QStringLiteral("✅ チーム利用回数更新: 5") }));
}

TEST_F(UsageCounterTest, PeriodBoundaryItselfStartsANewPeriod)
{
    const TeamData data = team(QDateTime(QDate(2025, 1, 31), QTime(15, 0)), 31, 12);
    joinTeam(data);
    const QDateTime next = data.nextPeriodStart();
    now = next;

    AppLogCapture log;
    EXPECT_TRUE(await(service.incrementUsage()));
    EXPECT_EQ(storedTeam().totalUsageCount, 1);
    EXPECT_EQ(storedTeam().currentPeriodStart, next);
    EXPECT_EQ(storedTeam().updatedAt, now);
    EXPECT_TRUE(log.contains(QStringLiteral("✅ チーム利用回数リセット＆更新: 1 (新しい課金期間開始: ")
        + next.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000)")));

    // One millisecond before the next boundary the count goes on.
    now = storedTeam().nextPeriodStart().addMSecs(-1);
    EXPECT_TRUE(await(service.incrementUsage()));
    EXPECT_EQ(storedTeam().totalUsageCount, 2);
}

TEST_F(UsageCounterTest, MissedPeriodsAreCaughtUpOneAtATime)
{
    joinTeam(team(QDateTime(QDate(2025, 1, 10), QTime(0, 0)), 10, 30));
    now = QDateTime(QDate(2025, 4, 20), QTime(12, 0));

    const QList<QDate> starts { QDate(2025, 2, 10), QDate(2025, 3, 10), QDate(2025, 4, 10) };
    for (const QDate& start : starts) {
        EXPECT_TRUE(await(service.incrementUsage()));
        EXPECT_EQ(storedTeam().currentPeriodStart, QDateTime(start, QTime(0, 0)));
        EXPECT_EQ(storedTeam().totalUsageCount, 1);
    }
    EXPECT_TRUE(await(service.incrementUsage()));
    EXPECT_EQ(storedTeam().currentPeriodStart, QDateTime(QDate(2025, 4, 10), QTime(0, 0)));
    EXPECT_EQ(storedTeam().totalUsageCount, 2);
}

// A team that cannot be counted in (gone, or not readable as a team) drops the team's part;
// a team that could not be read for now keeps it for later.
TEST_F(UsageCounterTest, TeamFailuresTable)
{
    joinTeam(team(now.addDays(-1), now.addDays(-1).date().day(), 4));

    // The member's own count is written first.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        QString message;
        bool logged;
        bool keptForLater;
        qint64 ownCount;
    };
    const QList<Case> cases {
        { "read fails", [&] { cloud.faults().failNext(cloud::CloudCall::getDocument, 1, offline()); },
            QStringLiteral("チーム利用回数の更新に失敗しました"), true, true, 1 },
        { "undecodable",
            [&] {
                cloud.updateDocument(
                    kTeams, kTeamId, { { TeamData::Key::billingAnchorDay, cloud::FieldValue::deleteField() } });
            },
            QStringLiteral("チームデータの取得に失敗しました"), false, false, 2 },
        { "deleted", [&] { cloud.deleteDocument(kTeams, kTeamId); }, QStringLiteral("チームデータの取得に失敗しました"),
            false, false, 3 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        AppLogCapture log;
        EXPECT_FALSE(await(service.incrementUsage()));
        EXPECT_EQ(service.errorMessage(), c.message);
        EXPECT_EQ(log.lines().filter(QStringLiteral("❌ チーム利用回数更新エラー: ")).size(), c.logged ? 1 : 0);
        if (cloud.document(kTeams, kTeamId)) {
            EXPECT_EQ(cloud.document(kTeams, kTeamId)->value(TeamData::Key::totalUsageCount), cloud::Value(qint64(4)));
        }
        EXPECT_EQ(storedUser().usageCount, c.ownCount);
        EXPECT_EQ(service.usageCounter().pending().counts().size(), c.keptForLater ? 1 : 0);
        if (c.keptForLater) {
            // Sent again: the team's part only, the own count is not written twice.
            service.usageCounter().sendPending();
            ASSERT_TRUE(waitUntil([&] { return service.usageCounter().pending().counts().isEmpty(); }));
            EXPECT_EQ(storedTeam().totalUsageCount, 5);
            EXPECT_EQ(storedUser().usageCount, c.ownCount);
            cloud.updateDocument(kTeams, kTeamId, { { TeamData::Key::totalUsageCount, qint64(4) } });
        }
    }
}

// A refused own count does not keep the team's from being written; the result tells of it.
TEST_F(UsageCounterTest, TeamIsCountedWhenTheOwnCountIsRefused)
{
    joinTeam(team(now.addDays(-1), now.addDays(-1).date().day(), 4));
    cloud.faults().failNext(cloud::CloudCall::commit, 1,
        cloud::CloudError::database(cloud::CloudError::permissionDenied, QStringLiteral("refused")));
    EXPECT_FALSE(await(service.incrementUsage()));
    EXPECT_EQ(service.errorMessage(), QStringLiteral("利用回数の更新に失敗しました"));
    EXPECT_EQ(storedTeam().totalUsageCount, 5);
    EXPECT_EQ(storedUser().usageCount, 0);
    EXPECT_TRUE(service.usageCounter().pending().counts().isEmpty());
}

TEST_F(UsageCounterTest, NothingIsCountedForAnAccountThatSignedOut)
{
    // Signed out, before the service has heard of it.
    cloud.signOut();
    ASSERT_TRUE(service.currentUserData());
    EXPECT_FALSE(await(service.incrementUsage()));
    EXPECT_EQ(service.errorMessage(), QStringLiteral("ユーザーデータがありません"));
    EXPECT_EQ(storedUser().usageCount, 0);
    cloud.signIn(QStringLiteral("count@example.com"), QStringLiteral("password-1"));
    ASSERT_TRUE(waitUntil([&] { return service.currentUserData().has_value(); }));

    // Signed out while the team document is being read.
    cloud.faults().setDelay(cloud::CloudCall::getDocument, std::chrono::milliseconds(200));
    joinTeam(team(now.addDays(-1), now.addDays(-1).date().day(), 4));
    auto counting = service.incrementUsage();
    cloud.signOut();
    EXPECT_FALSE(await(std::move(counting)));
    EXPECT_EQ(storedTeam().totalUsageCount, 4);
}
