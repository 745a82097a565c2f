// Dissolving a team: the strict date of the call's result, the client of the call, and the
// cloud function on the embedded backend from end to end.

#include "support/services/TeamTestSupport.h"

#include "cloud/BackendNames.h"
#include "cloud/local/FunctionRegistry.h"
#include "common/Formatters.h"
#include "services/StripeServiceError.h"

#include <QTimeZone>
#include <QUrl>

using namespace TeamTest;

namespace {

// Builds times in UTC explicitly, so the comparisons don't depend on the time zone of the machine.
QDateTime utc(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc());
}

// Wraps a date as the function's reply. The second entry shows that a reader must pass over keys
// it doesn't know.
cloud::Value resultWith(const cloud::Value& date)
{
    cloud::ValueMap map;
    map.insert(QStringLiteral("periodEndDate"), date);
    map.insert(QStringLiteral("extra"), cloud::Value(qint64(1)));
    return cloud::Value(map);
}

} // namespace

TEST(DissolveTeamDate, StrictInternetDateTime)
{
    // Accepted are full dates with seconds and either "Z" or an offset with a colon, turned into
    // UTC: 15:00 at +09:00 is 06:00, and 15:00 at -02:30 is 17:30. Near misses give no date at all
    // instead of a corrected one, so February 30 doesn't roll over into March. The cases with a
    // final newline matter because "$" in a regular expression can match just before one.
    const QList<std::pair<QString, std::optional<QDateTime>>> cases = {
        { "2025-06-30T15:00:00Z", utc(2025, 6, 30, 15, 0, 0) },
        { "2025-06-30T15:00:00+09:00", utc(2025, 6, 30, 6, 0, 0) },
        { "2025-06-30T15:00:00-02:30", utc(2025, 6, 30, 17, 30, 0) },
        { "2024-02-29T00:00:00Z", utc(2024, 2, 29, 0, 0, 0) },
        { "2025-06-30T15:00:00.123Z", std::nullopt },
        { "2025-06-30T15:00:00", std::nullopt },
        { "2025-06-30T15:00Z", std::nullopt },
        { "2025-06-30 15:00:00Z", std::nullopt },
        { "2025-06-30t15:00:00z", std::nullopt },
        { "2025-06-30T15:00:00+0900", std::nullopt },
        { "2025-02-30T15:00:00Z", std::nullopt },
        { "2025-06-30T24:00:00Z", std::nullopt },
        { "2025-06-30T15:00:00+24:00", std::nullopt },
        { " 2025-06-30T15:00:00Z", std::nullopt },
        { "2025-06-30T15:00:00Z\n", std::nullopt },
        { "2025-06-30T15:00:00+09:00\n", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(DissolveTeamResult::parseInternetDateTime(text), expected);
    }
    // The log form and the internet form differ on purpose here: a space and "+0000" in one, "T"
    // and "Z" in the other.
    EXPECT_EQ(utcLogDateFormatter(utc(2025, 6, 30, 15, 0, 0)), QStringLiteral("2025-06-30 15:00:00 +0000"));
    EXPECT_EQ(internetDateTimeFormatter(utc(2025, 6, 30, 6, 0, 0)), QStringLiteral("2025-06-30T06:00:00Z"));
}

TEST(DissolveTeamDate, ResultMustBeAMapWithADateText)
{
    EXPECT_EQ(StripeService::readResult(resultWith(cloud::Value("2025-06-30T15:00:00Z")))->periodEndDate,
        utc(2025, 6, 30, 15, 0, 0));
    EXPECT_FALSE(StripeService::readResult(cloud::Value()));
    EXPECT_FALSE(StripeService::readResult(cloud::Value(cloud::ValueList { cloud::Value("2025-06-30T15:00:00Z") })));
    // A number is refused even under the right key; it is not taken for a timestamp.
    EXPECT_FALSE(StripeService::readResult(resultWith(cloud::Value(qint64(1751295600)))));
    EXPECT_FALSE(StripeService::readResult(cloud::Value(cloud::ValueMap {})));
}

// Who was left without a notice is read as sent; a list that is missing or unreadable is read as
// not known, never as "every member was told".
TEST(DissolveTeamDate, UnnotifiedMembersAreReadOrUnknown)
{
    using cloud::Value;
    // Builds a reply whose date is always valid, so only the member list decides the outcome.
    // Passing nullopt leaves the key out altogether.
    const auto with = [](std::optional<Value> members) {
        cloud::ValueMap map { { QStringLiteral("periodEndDate"), Value("2025-06-30T15:00:00Z") } };
        if (members)
            map.insert(QStringLiteral("unnotifiedMembers"), *members);
        return StripeService::readResult(Value(map))->unnotifiedMembers;
    };
    // An empty list is an answer, namely that nobody was left out, and must stay distinct from
    // nullopt.
    EXPECT_EQ(with(Value(cloud::ValueList {})), QStringList {});
    EXPECT_EQ(with(Value(cloud::ValueList { Value("a@example.com"), Value("uid-b") })),
        (QStringList { "a@example.com", "uid-b" }));
    EXPECT_EQ(with(std::nullopt), std::nullopt);
    EXPECT_EQ(with(Value("a@example.com")), std::nullopt);
    // One entry that is no text makes the whole list unknown. Dropping just that entry would leave
    // a shorter list that looks complete.
    EXPECT_EQ(with(Value(cloud::ValueList { Value("a@example.com"), Value(qint64(1)) })), std::nullopt);
}

namespace {

// The client against a stand-in function registered on the embedded backend.
class StripeClient : public ::testing::Test {
protected:
    void SetUp() override { world.signUp(QStringLiteral("admin@example.com")); }

    void answer(std::function<cloud::Value()> result)
    {
        world.inner->functionRegistry()->registerFunction(cloud::BackendNames::dissolveTeamFunction,
            [result](cloud::local::FunctionContext&, const cloud::ValueMap&) { return result(); });
    }

    World world;
};

} // namespace

TEST_F(StripeClient, SuccessLogsTheDateInUniversalTime)
{
    // Midnight on July 1 at +09:00 is 15:00 on June 30 in UTC, so a log line in local time would
    // show even the wrong day.
    answer([] { return resultWith(cloud::Value("2025-07-01T00:00:00+09:00")); });
    AppLogCapture log;
    const DissolveTeamResult result = await(world.stripe.dissolveTeam(newRecordId()));
    EXPECT_EQ(result.periodEndDate, utc(2025, 6, 30, 15, 0, 0));
    EXPECT_TRUE(log.lines().contains(QStringLiteral("✅ チーム解散完了: 利用可能期限 2025-06-30 15:00:00 +0000")));
    EXPECT_FALSE(world.stripe.isLoading());
    EXPECT_FALSE(world.stripe.errorMessage());
}

TEST_F(StripeClient, UnreadableResultIsInvalidResponseWithoutMessage)
{
    // The call itself succeeds each time; only the reply can't be read, because it is null, has
    // fractional seconds or holds a number as its date.
    for (const cloud::Value& bad :
        { cloud::Value(), resultWith(cloud::Value("2025-06-30T15:00:00.5Z")), resultWith(cloud::Value(qint64(3))) }) {
        answer([bad] { return bad; });
        AppLogCapture log;
        try {
            await(world.stripe.dissolveTeam(newRecordId()));
            // Reached only when the call did not throw.
            ADD_FAILURE();
        } catch (const StripeServiceError& error) {
            EXPECT_EQ(error.errorDescription(), QStringLiteral("サーバーからの応答が不正です"));
        }
        // The error goes to the caller alone: an unreadable reply sets no message and writes no
        // log line, unlike a failed call.
        EXPECT_FALSE(world.stripe.errorMessage());
        EXPECT_FALSE(world.stripe.isLoading());
        EXPECT_TRUE(log.lines().isEmpty());
    }
}

TEST_F(StripeClient, FailedCallKeepsTheClientErrorAndLogsItInFull)
{
    // The return type has to be written out. The body only throws, so it would be deduced as void,
    // and the lambda would not convert to a function returning a Value.
    answer([]() -> cloud::Value {
        throw cloud::CloudError::functions(cloud::CloudError::permissionDenied, QStringLiteral("Refused."));
    });
    AppLogCapture log;
    const std::optional<QuiblyError> error = failureOf(world.stripe.dissolveTeam(newRecordId()));
    ASSERT_TRUE(error);
    // The caller gets the backend's domain and code unchanged, while the service's message is a
    // fixed text that tells nothing of the cause. The single log line is therefore where the
    // details are kept.
    EXPECT_EQ(error->domain(), cloud::CloudError::functionsDomain);
    EXPECT_EQ(error->code(), cloud::CloudError::permissionDenied);
    EXPECT_EQ(world.stripe.errorMessage(), QStringLiteral("チームの解散に失敗しました"));
    EXPECT_FALSE(world.stripe.isLoading());
    ASSERT_EQ(log.countStartingWith(QStringLiteral("❌ dissolveTeamエラー: ")), 1);
    const QString line = log.lines().first();
    EXPECT_TRUE(line.contains(cloud::CloudError::functionsDomain));
    EXPECT_TRUE(line.contains(QStringLiteral("Refused.")));
}

namespace {

// A stored team of two administrators and one member. The primary administrator is signed in after
// the three sign-ups, so each test starts as the account that may dissolve the team.
class Dissolution : public ::testing::Test {
protected:
    void SetUp() override
    {
        primary = world.signUp(QStringLiteral("primary@example.com"));
        second = world.signUp(QStringLiteral("second@example.com"));
        member = world.signUp(QStringLiteral("member@example.com"));
        world.signIn(primary);
        teamId = world.storeTeam({ primary, second }, { member });
    }

    World world;
    Account primary;
    Account second;
    Account member;
    QString teamId;
};

} // namespace

TEST_F(Dissolution, PrimaryAdministratorDissolvesTheTeamEndToEnd)
{
    world.watch(teamId);
    // Gives the dissolution a file to delete; the returned URL is turned into a local path at the
    // end to check that it is gone.
    const QString logoUrl = await(world.team.uploadLogo(QByteArray("\xFF\xD8\xFF logo", 8)));
    // Leaves an open invitation with its e-mail still queued; both must have disappeared
    // afterwards.
    await(world.team.inviteMember(QStringLiteral("new@example.com"), TeamRole::member));
    // Written straight to the database, as the test needs an invitation that is already accepted.
    InvitationData accepted = InvitationData::create(newRecordId(), QStringLiteral("old@example.com"), teamId,
        primary.uid, TeamRole::member, QDateTime::currentDateTime());
    accepted.status = InvitationStatus::accepted;
    await(world.db().setDocument(Collection::invitations, accepted.invitationId, accepted.encode()));
    // A stale member id of someone who is in another team by now.
    const Account elsewhere = world.signUp(QStringLiteral("elsewhere@example.com"));
    // Signing up the other account changed who is signed in, so the administrator has to be signed
    // in again.
    world.signIn(primary);
    const QString otherTeam = newRecordId();
    world.setMembership(elsewhere, otherTeam, TeamRole::member);
    cloud::FieldUpdates stale;
    stale.insert(TeamData::Key::memberIds, cloud::FieldValue::arrayUnion({ cloud::Value(elsewhere.uid) }));
    await(world.db().updateDocument(Collection::teams, teamId, stale));
    // Two administrators, the member and the stale id make 4. Waiting for this shows that the
    // listener has delivered the update before the team is dissolved.
    ASSERT_TRUE(TestUtils::waitUntil([&] { return world.team.currentTeam()->memberIds.size() == 4; }));

    // Taken before the call, since the stored team is gone afterwards. The period is first moved
    // on if it is due; otherwise an outdated period would give the wrong end date.
    TeamData expected = *world.storedTeam(teamId);
    expected.resetPeriodIfNeeded(QDateTime::currentDateTime());
    // One second of slack, so a small loss of precision in the stored time can't fail the
    // updatedAt check.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);

    AppLogCapture log;
    const DissolveTeamResult result = await(world.team.dissolveTeam());
    EXPECT_EQ(result.periodEndDate, expected.nextPeriodStart().toUTC());

    for (const Account& account : { primary, second, member }) {
        SCOPED_TRACE(account.email.toStdString());
        const UserData user = *world.user(account.uid);
        EXPECT_FALSE(user.teamId);
        EXPECT_FALSE(user.teamRole);
        EXPECT_GE(user.updatedAt, before);
    }
    // The team's list alone does not decide who is released: this user's own record names another
    // team and must keep it.
    EXPECT_EQ(world.user(elsewhere.uid)->teamId, otherTeam);
    EXPECT_FALSE(world.storedTeam(teamId));
    // Every invitation of the team went, the accepted one too.
    EXPECT_TRUE(world.all(Collection::invitations).isEmpty());
    EXPECT_FALSE(QFile::exists(QUrl(logoUrl).toLocalFile()));
    // The invitation's queued e-mail went with it; each member who left got a notice.
    QStringList recipients;
    for (const cloud::DocumentSnapshot& mail : world.all(Collection::mail))
        recipients.append(*mail.field(QStringLiteral("to"))->string());
    recipients.sort();
    // Sorted, because the order of the mail documents is not what is tested. The exact match also
    // shows that neither the invited address nor the stale member got mail.
    EXPECT_EQ(recipients, (QStringList { member.email, primary.email, second.email }));

    EXPECT_FALSE(world.team.currentTeam());
    EXPECT_FALSE(world.team.isListening());
    EXPECT_FALSE(world.team.isLoading());
    EXPECT_FALSE(world.team.errorMessage());
    EXPECT_TRUE(log.lines().contains(QStringLiteral("✅ チーム解散完了: Team A")));
}

TEST_F(Dissolution, FunctionRefusesEveryoneButThePrimaryAdministrator)
{
    // The cases call the function directly, without the team service, so a refusal comes from the
    // backend's own checks.
    struct Case {
        const char* name;
        Account caller;
        QString teamId;
        cloud::CloudError::Code expected;
    };
    // The last two cases use the primary administrator, so only the team id can be the reason for
    // the refusal.
    const QList<Case> cases = {
        { "second administrator", second, teamId, cloud::CloudError::permissionDenied },
        { "member", member, teamId, cloud::CloudError::permissionDenied },
        { "no such team", primary, newRecordId(), cloud::CloudError::notFound },
        { "id that is no uuid", primary, QStringLiteral("../users"), cloud::CloudError::invalidArgument },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        world.signIn(test.caller);
        cloud::ValueMap arguments;
        arguments.insert(QStringLiteral("teamId"), cloud::Value(test.teamId));
        const std::optional<QuiblyError> error
            = failureOf(world.cloud->functions().call(cloud::BackendNames::dissolveTeamFunction, arguments));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain(), cloud::CloudError::functionsDomain);
        EXPECT_EQ(error->code(), test.expected);
        // Checked after each refusal: the team and the member's link to it must both be untouched.
        EXPECT_TRUE(world.storedTeam(teamId));
        EXPECT_EQ(world.user(member.uid)->teamId, teamId);
    }
}

TEST_F(Dissolution, FailedCallLeavesTheTeamWatched)
{
    world.watch(teamId);
    const TeamData before = *world.team.currentTeam();
    // Fails a single call to the function, as a lost connection would.
    world.faults->failNext(cloud::CloudCall::callFunction, 1,
        cloud::CloudError::functions(cloud::CloudError::unavailable, QStringLiteral("Offline.")));
    const std::optional<QuiblyError> error = failureOf(world.team.dissolveTeam());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), cloud::CloudError::unavailable);
    // The local copy and its listener may be given up only after the call has succeeded; otherwise
    // the user would lose sight of a team that still exists.
    EXPECT_EQ(world.team.currentTeam(), before);
    EXPECT_TRUE(world.team.isListening());
    EXPECT_FALSE(world.team.isLoading());
    EXPECT_EQ(world.team.errorMessage(), QStringLiteral("チームの解散に失敗しました"));
    EXPECT_TRUE(world.storedTeam(teamId));
}
