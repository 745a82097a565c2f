/*
 * Both functions under test work on plain values, with no window, service or event loop.
 * chooseTeamTabScreen gets two loading flags, an optional user and an optional team;
 * teamStackBoxes gets a team and a uid. Two helpers build the records, and the rows of a table
 * pair inputs with the expected result. The rows run in one loop under a trace that names them, so
 * a failing row does not stop the ones after it.
 */
#include "screens/team/TeamTabScreen.h"

#include <gtest/gtest.h>

// Which screen the team tab shows, and which boxes each role gets in the team stack.
namespace {

// The team id has no default, so a caller must choose between no team and a team id, which may be
// an empty string. The two lead to different screens.
UserData user(const QString& uid, std::optional<QString> teamId, std::optional<TeamRole> role = std::nullopt)
{
    UserData data(uid, uid + QStringLiteral("@example.com"), QDateTime::currentDateTime());
    data.teamId = std::move(teamId);
    data.teamRole = role;
    return data;
}

// The lists are assigned after create, so a test can have a team without administrators whatever
// create makes of the "a" it is given.
TeamData team(QStringList adminIds, QStringList memberIds)
{
    TeamData data = TeamData::create(
        QStringLiteral("T"), QStringLiteral("Team"), QStringLiteral("a"), QDateTime::currentDateTime());
    data.adminIds = std::move(adminIds);
    data.memberIds = std::move(memberIds);
    return data;
}

TEST(TeamTabScreenTest, TheFirstMatchingRuleChoosesTheScreen)
{
    const std::optional<UserData> none;
    const std::optional<UserData> noTeam = user(QStringLiteral("a"), std::nullopt);
    const std::optional<UserData> inTeam = user(QStringLiteral("a"), QStringLiteral("T"));
    // An optional that holds an empty string still has a value, so this user counts as being in a
    // team, unlike noTeam.
    const std::optional<UserData> emptyTeamId = user(QStringLiteral("a"), QString());
    const std::optional<TeamData> published = team({ QStringLiteral("a") }, { QStringLiteral("a") });
    const std::optional<TeamData> absent;
    struct Case {
        const char* name;
        bool userLoading;
        bool teamLoading;
        // The rows refer to the optionals declared above instead of copying them, so those must
        // outlive the table.
        const std::optional<UserData>& user;
        const std::optional<TeamData>& team;
        TeamTabScreen expected;
    };
    // Loading wins over everything, then a missing user wins even over a published team. The team
    // screen needs both a team id in the record and a published team; with just one of them the
    // result is noTeam.
    const Case cases[] = {
        { "user loading, nobody signed in", true, false, none, absent, TeamTabScreen::loading },
        { "team loading over a published team", false, true, inTeam, published, TeamTabScreen::loading },
        { "both loading", true, true, inTeam, published, TeamTabScreen::loading },
        { "no record", false, false, none, absent, TeamTabScreen::loginRequired },
        { "no record while a team is still published", false, false, none, published, TeamTabScreen::loginRequired },
        { "record in a team, team published", false, false, inTeam, published, TeamTabScreen::team },
        { "empty team id still counts", false, false, emptyTeamId, published, TeamTabScreen::team },
        { "record in a team, team not yet published", false, false, inTeam, absent, TeamTabScreen::noTeam },
        { "record without team, stale team published", false, false, noTeam, published, TeamTabScreen::noTeam },
        { "record without team", false, false, noTeam, absent, TeamTabScreen::noTeam },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(chooseTeamTabScreen(c.userLoading, c.teamLoading, c.user, c.team), c.expected);
    }
}

TEST(TeamTabScreenTest, RolesComeFromAdminIdsAlone)
{
    // QList equality compares order as well as content, so these lists also fix the order of the
    // boxes from top to bottom.
    const QList<TeamBox> member { TeamBox::logo, TeamBox::info, TeamBox::usageStats, TeamBox::members, TeamBox::leave };
    const QList<TeamBox> admin { TeamBox::logo, TeamBox::info, TeamBox::usageStats, TeamBox::members, TeamBox::invite,
        TeamBox::customPrompt, TeamBox::leave };
    QList<TeamBox> primary = admin;
    primary << TeamBox::dissolve;

    // Position in adminIds matters: "p" comes first and is the primary administrator, "b" is an
    // ordinary one. "m" and "r" appear in memberIds alone.
    const TeamData twoAdmins = team({ QStringLiteral("p"), QStringLiteral("b") },
        { QStringLiteral("p"), QStringLiteral("b"), QStringLiteral("m"), QStringLiteral("r") });
    const TeamData noAdmins = team({}, { QStringLiteral("p"), QStringLiteral("m") });
    struct Case {
        const char* name;
        const TeamData& team;
        QString uid;
        const QList<TeamBox>& expected;
    };
    // Uids match exactly, so "P" is not "p" and gets a member's boxes. With an empty adminIds even
    // "p" falls back to them.
    const Case cases[] = {
        { "member", twoAdmins, QStringLiteral("m"), member },
        { "administrator, not first", twoAdmins, QStringLiteral("b"), admin },
        { "primary administrator", twoAdmins, QStringLiteral("p"), primary },
        // "r" has teamRole admin in their own record; it is never read.
        { "teamRole says admin, not in adminIds", twoAdmins, QStringLiteral("r"), member },
        { "no administrators at all", noAdmins, QStringLiteral("p"), member },
        { "uid differing in case", twoAdmins, QStringLiteral("P"), member },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(teamStackBoxes(c.team, c.uid), c.expected);
    }
    // The sizes guard the expected lists themselves: invite and customPrompt take 5 to 7, dissolve
    // makes 8.
    EXPECT_EQ(member.size(), 5);
    EXPECT_EQ(admin.size(), 7);
    EXPECT_EQ(primary.size(), 8);
}

} // namespace
