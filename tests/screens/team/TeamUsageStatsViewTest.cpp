/*
 * Signs up accounts, stores a team and writes usage counts into the user documents, then reads
 * back what TeamUsageStatsView shows for them. The helpers flatten the view into plain values
 * (ranking rows, tile texts, bar heights), so that one comparison covers a whole list. Counts are
 * normally written before signInAndLoad(), and statsView() comes after it because it needs a
 * current team. A change made after loading needs touchTeam() and a wait, since the box follows
 * the documents asynchronously. The display language is shared by the whole process, and the
 * fixture sets it around each test.
 */
#include "support/screens/TeamScreenWorld.h"

#include "common/LocalizationService.h"

#include "screens/team/RankingRow.h"
#include "screens/team/StatCard.h"
#include "screens/team/TeamInfoView.h"
#include "screens/team/TeamMembersView.h"
#include "screens/team/TeamSettingsView.h"
#include "screens/team/TeamUsageStatsView.h"
#include "screens/team/UsageBar.h"
#include "screens/team/UsageChart.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QLabel>
#include <QLayout>
#include <QStackedBarSeries>
#include <QValueAxis>

#include <gtest/gtest.h>

// The usage statistics box on the real team and user services over the embedded backend:
// tiles, chart and ranking from the loaded member documents, and how the box follows the
// documents as they load and change.
namespace {

using namespace TeamScreenTest;
using TestUtils::waitUntil;

// One ranking row as plain values. The defaulted comparison is exact for ratio too, so an expected
// value is best written as the division itself (1.0 / 6) and not as a rounded decimal.
struct RowLook {
    QString email;
    QString symbol; // empty: the rank number
    QString badgeText;
    bool adminBadge;
    QString count;
    QString share;
    double ratio;
    bool highlighted;
    bool operator==(const RowLook&) const = default;
};

// GoogleTest finds this by argument-dependent lookup when a comparison fails; without it a row
// would be printed as raw bytes.
void PrintTo(const RowLook& row, std::ostream* os)
{
    *os << row.email.toStdString() << " symbol=" << row.symbol.toStdString() << " text=" << row.badgeText.toStdString()
        << " admin=" << row.adminBadge << " count=" << row.count.toStdString() << " share=" << row.share.toStdString()
        << " ratio=" << row.ratio << " highlighted=" << row.highlighted;
}

QList<RowLook> ranking(const TeamUsageStatsView& view)
{
    QList<RowLook> rows;
    for (const RankingRow* row : view.rankingRows()) {
        // isHidden() tells whether the badge itself was hidden, whereas isVisible() would also be
        // false while a parent is not shown.
        rows.append(
            { row->emailLabel()->text(), row->badgeSymbol(), row->badge()->text(), !row->adminBadge()->isHidden(),
                row->countLabel()->text(), row->shareLabel()->text(), row->usageBar()->ratio(), row->isHighlighted() });
    }
    return rows;
}

QStringList tiles(const TeamUsageStatsView& view)
{
    QStringList values;
    // Value and suffix are joined by one space, so a tile with value "3" and suffix "/4人" reads "3
    // /4人".
    for (const StatCard* card : view.statCards())
        values.append(card->valueLabel()->text() + QLatin1Char(' ') + card->suffixLabel()->text());
    return values;
}

// The outer list holds the layers of the stacked chart, the inner ones a layer's value in each
// column: { { 5, 4, 1 }, { 2, 0, 0 } } is a first column of 5 with 2 on top.
QList<QList<qreal>> barSets(const UsageChart& chart)
{
    QList<QList<qreal>> sets;
    for (const QBarSet* set : chart.series()->barSets()) {
        QList<qreal> values;
        for (int i = 0; i < set->count(); ++i)
            values.append(set->at(i));
        sets.append(values);
    }
    return sets;
}

// The colour the chart shows at a point of its value space.
QColor colourAt(UsageChart& chart, qreal column, qreal value)
{
    const QPointF position = chart.chart()->mapToPosition(QPointF(column, value), chart.series());
    const QPoint pixel = chart.mapFromScene(chart.chart()->mapToScene(position));
    return chart.grab().toImage().pixelColor(pixel);
}

// The starting point of the tests: a team of four with primary as its administrator and no usage
// count written yet, so each test sets just the counts it needs.
class TeamUsageStatsViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The expected tile texts are Japanese, so the language must not depend on the machine or
        // on the test that ran before.
        LocalizationService::shared().setCurrentLanguage(AppLanguage::japanese);
        primary = world.signUp(QStringLiteral("primary@example.com"));
        member = world.signUp(QStringLiteral("member@example.com"));
        pretender = world.signUp(QStringLiteral("pretender@example.com"));
        fourth = world.signUp(QStringLiteral("fourth@example.com"));
        world.signIn(primary);
        teamId = world.storeTeam({ primary }, { member, pretender, fourth });
        // The pretender's own record claims the admin role; adminIds does not list them.
        world.setMembership(pretender, teamId, TeamRole::admin);
    }
    void TearDown() override { LocalizationService::shared().setCurrentLanguage(AppLanguage::japanese); }

    // Writes one field straight to the database. It is awaited, so the value is stored before the
    // test takes its next step.
    void update(const Account& account, const QString& key, const cloud::Value& value)
    {
        cloud::FieldUpdates updates;
        updates.insert(key, value);
        await(world.db().updateDocument(TeamTest::Collection::users, account.uid, updates));
    }
    void setUsage(const Account& account, qint64 count) { update(account, UserData::Key::usageCount, count); }

    // Member documents are read again after each change of the team document.
    void touchTeam()
    {
        cloud::FieldUpdates updates;
        // A new time stamp changes the team document without changing its members or
        // administrators, so what changes in the box afterwards comes from the member documents.
        updates.insert(TeamData::Key::updatedAt, QDateTime::currentDateTime());
        await(world.db().updateDocument(TeamTest::Collection::teams, teamId, updates));
    }

    // Call after signInAndLoad(): the current team is dereferenced without a check.
    std::unique_ptr<TeamUsageStatsView> statsView()
    {
        auto view = std::make_unique<TeamUsageStatsView>(*world.team.currentTeam(), world.team);
        // The fixed size and show() give the chart a laid-out plot area, which colourAt() needs to
        // turn values into pixels.
        view->resize(560, 900);
        view->show();
        return view;
    }

    World world;
    Account primary;
    Account member;
    Account pretender;
    Account fourth;
    // The team that touchTeam() writes to. A test that stores a team of its own replaces it.
    QString teamId;
};

TEST_F(TeamUsageStatsViewTest, TilesAndRankingOfTheLoadedMembers)
{
    setUsage(primary, 6);
    setUsage(member, 3);
    setUsage(pretender, 1);
    world.signInAndLoad(primary);
    const auto view = statsView();

    // Total 6 + 3 + 1 + 0 = 10, average 10 / 4 = 2.5, three of four members with a count above
    // zero, highest count 6. In the rows below, the share is taken from the total (3 / 10 = 30.0%)
    // but the bar from the highest count (3 / 6 = 0.5).
    EXPECT_EQ(tiles(*view), QStringList({ "10 回", "2.5 回/人", "3 /4人", "6 回" }));
    EXPECT_FALSE(view->chartSection()->isHidden());
    EXPECT_TRUE(view->emptyRankingLabel()->isHidden());
    // Ranks 1 to 3 carry their symbols and tints; the badge follows adminIds, not teamRole.
    EXPECT_EQ(ranking(*view),
        QList<RowLook>({
            { "primary@example.com", "crown.fill", "", true, "6", "60.0%", 1.0, true },
            { "member@example.com", "medal.fill", "", false, "3", "30.0%", 0.5, true },
            { "pretender@example.com", "trophy.fill", "", false, "1", "10.0%", 1.0 / 6, true },
            { "fourth@example.com", "", "4", false, "0", "0.0%", 0.0, false },
        }));
    EXPECT_EQ(view->rankingRows().at(3)->badge()->minimumWidth(), 20);
}

// With a total and a highest count of 0, average, share and ratio would all divide by zero; each
// must come out as plain 0.
TEST_F(TeamUsageStatsViewTest, EverybodyAtZeroKeepsTheChartAndTheTopThreeSymbols)
{
    world.signInAndLoad(primary);
    const auto view = statsView();

    EXPECT_EQ(tiles(*view), QStringList({ "0 回", "0.0 回/人", "0 /4人", "0 回" }));
    EXPECT_FALSE(view->chartSection()->isHidden());
    EXPECT_EQ(view->chart()->categoryAxis()->categories().size(), 4);
    const QList<RowLook> rows = ranking(*view);
    ASSERT_EQ(rows.size(), 4);
    QStringList symbols;
    for (const RowLook& row : rows) {
        symbols.append(row.symbol);
        EXPECT_EQ(row.share, QStringLiteral("0.0%"));
        EXPECT_EQ(row.ratio, 0.0);
    }
    // The symbol depends on the rank alone, so three members have one even without any use.
    EXPECT_EQ(symbols, QStringList({ "crown.fill", "medal.fill", "trophy.fill", "" }));
}

TEST_F(TeamUsageStatsViewTest, FollowsMemberDocumentsThatLoadLaterAndChange)
{
    setUsage(member, 3);
    setUsage(pretender, 2);
    setUsage(fourth, 1);
    // The team is known before any member document has been loaded.
    const auto view = std::make_unique<TeamUsageStatsView>(*world.storedTeam(teamId), world.team);
    view->show();
    // The people tile counts loaded members, not the ids in the team: 0 of 0 here, although the
    // team already has four.
    EXPECT_EQ(tiles(*view), QStringList({ "0 回", "0.0 回/人", "0 /0人", "0 回" }));
    EXPECT_TRUE(view->chartSection()->isHidden());
    EXPECT_TRUE(view->rankingRows().isEmpty());
    EXPECT_FALSE(view->emptyRankingLabel()->isHidden());

    world.signInAndLoad(primary);
    // The view was built before this load and must catch up by itself. The assertion stops the
    // test here if it does not, as the row used below would be missing.
    ASSERT_TRUE(waitUntil([&] { return view->rankingRows().size() == 4; }));
    EXPECT_EQ(tiles(*view).first(), QStringLiteral("6 回"));
    EXPECT_FALSE(view->chartSection()->isHidden());
    EXPECT_TRUE(view->emptyRankingLabel()->isHidden());
    RankingRow* primaryRow = view->rankingRowFor(primary.uid);
    ASSERT_NE(primaryRow, nullptr);
    EXPECT_EQ(primaryRow->values().rank, 4);

    // The new total is 5 + 3 + 2 + 1 = 11, and the share of primary is 5 / 11 = 45.45…%, shown as
    // 45.5%.
    setUsage(primary, 5);
    touchTeam();
    ASSERT_TRUE(waitUntil([&] { return tiles(*view).first() == QStringLiteral("11 回"); }));
    // The row keeps its identity (the uid) and moves to the top.
    EXPECT_EQ(view->rankingRowFor(primary.uid), primaryRow);
    EXPECT_EQ(view->rankingRows().first(), primaryRow);
    EXPECT_EQ(primaryRow->values().rank, 1);
    EXPECT_EQ(primaryRow->shareLabel()->text(), QStringLiteral("45.5%"));
}

TEST_F(TeamUsageStatsViewTest, ChartColumnsAreDistinctNamesWithEqualNamesStacked)
{
    update(member, UserData::Key::email, "sam@one.example");
    update(pretender, UserData::Key::email, "@ops@corp.example");
    update(fourth, UserData::Key::email, "sam@two.example");
    update(primary, UserData::Key::email, "@@");
    setUsage(member, 5);
    setUsage(pretender, 4);
    setUsage(fourth, 2);
    setUsage(primary, 1);
    world.signInAndLoad(primary);
    const auto view = statsView();
    UsageChart& chart = *view->chart();

    EXPECT_EQ(chart.categoryAxis()->categories(), QStringList({ "sam", "ops", "" }));
    // One layer per member sharing a column: the second "sam" stacks on the first.
    EXPECT_EQ(barSets(chart), QList<QList<qreal>>({ { 5, 4, 1 }, { 2, 0, 0 } }));
    // The axis must hold the whole stack, 5 + 2 = 7, and not just the largest single count.
    EXPECT_GE(chart.valueAxis()->max(), 7);
    EXPECT_EQ(chart.valueAxis()->min(), 0);
    EXPECT_EQ(chart.height(), 150);
    // The bars show, indigo at the bottom turning purple towards the top; nothing above them.
    const QColor bottom = colourAt(*view->chart(), 0, 0.3);
    // The "sam" column reaches from 0 to 7, so 0.3 and 6.7 lie just inside its two ends.
    const QColor top = colourAt(*view->chart(), 0, 6.7);
    EXPECT_LT(bottom.red(), 0x80) << bottom.name().toStdString();
    EXPECT_GT(top.red(), bottom.red() + 0x20) << top.name().toStdString();
    EXPECT_GT(top.blue(), 0xC0) << top.name().toStdString();
    // Value 6 is above both the 4 of "ops" and the 1 of the empty name, so both points must show
    // the same background.
    EXPECT_EQ(colourAt(*view->chart(), 1, 6), colourAt(*view->chart(), 2, 6));
    // The ranking still lists every member under the full e-mail.
    QStringList emails;
    for (const RowLook& row : ranking(*view))
        emails.append(row.email);
    EXPECT_EQ(emails, QStringList({ "sam@one.example", "@ops@corp.example", "sam@two.example", "@@" }));
}

TEST_F(TeamUsageStatsViewTest, ManyMembersAllRankedAndChartedAtTheSameHeight)
{
    QList<Account> more;
    for (int i = 0; i < 12; ++i)
        more.append(world.signUp(QStringLiteral("user%1@example.com").arg(i, 2, 10, QLatin1Char('0'))));
    world.signIn(primary);
    teamId = world.storeTeam({ primary }, more);
    // Counts run from 100 down to 89, so the ranking follows the sign-up order, and primary,
    // without a count, comes last.
    for (int i = 0; i < more.size(); ++i)
        setUsage(more.at(i), 100 - i);
    world.signInAndLoad(primary);
    const auto view = statsView();

    EXPECT_EQ(view->chart()->categoryAxis()->categories().size(), 13);
    EXPECT_EQ(view->chart()->height(), 150);
    const QList<RowLook> rows = ranking(*view);
    ASSERT_EQ(rows.size(), 13);
    EXPECT_EQ(rows.first().email, QStringLiteral("user00@example.com"));
    EXPECT_EQ(rows.at(11).badgeText, QStringLiteral("12"));
    EXPECT_EQ(rows.last().email, QStringLiteral("primary@example.com"));
    EXPECT_EQ(rows.last().badgeText, QStringLiteral("13"));
}

TEST_F(TeamUsageStatsViewTest, TitlesAndTilesFollowTheLanguage)
{
    // Set before the view is built, so the texts checked are those a new box starts with.
    LocalizationService::shared().setCurrentLanguage(AppLanguage::english);
    setUsage(member, 1);
    world.signInAndLoad(primary);
    const auto view = statsView();
    EXPECT_EQ(view->titleLabel()->text(), QStringLiteral("Usage Statistics"));
    EXPECT_EQ(view->rankingTitle()->text(), QStringLiteral("Usage Ranking"));
    EXPECT_EQ(view->statCards().first()->labelLabel()->text(), QStringLiteral("Total Uses"));
    EXPECT_EQ(tiles(*view).at(2), QStringLiteral("1 /4 people"));
}

TEST_F(TeamUsageStatsViewTest, TheTabPlacesTheBoxBetweenTeamInfoAndMembersForEveryone)
{
    // One administrator and one ordinary member. Each pass has its own tab, which is gone before
    // the next account signs in.
    for (const Account& viewer : { primary, member }) {
        world.signInAndLoad(viewer);
        TeamSettingsView tab(world.services());
        tab.show();
        ASSERT_EQ(tab.screen(), TeamTabScreen::team);
        TeamUsageStatsView* stats = tab.usageStatsView();
        ASSERT_NE(stats, nullptr);
        QLayout* stack = stats->parentWidget()->layout();
        EXPECT_EQ(stack->indexOf(stats), stack->indexOf(tab.infoView()) + 1);
        EXPECT_EQ(stack->indexOf(tab.membersView()), stack->indexOf(stats) + 1);
        EXPECT_EQ(stats->rankingRows().size(), 4);
    }
}

TEST_F(TeamUsageStatsViewTest, AdministratorBadgesFollowTheTeamTheTabPassesOn)
{
    world.signInAndLoad(primary);
    TeamSettingsView tab(world.services());
    tab.show();
    TeamUsageStatsView* stats = tab.usageStatsView();
    ASSERT_NE(stats, nullptr);
    ASSERT_NE(stats->rankingRowFor(member.uid), nullptr);
    EXPECT_TRUE(stats->rankingRowFor(member.uid)->adminBadge()->isHidden());

    await(world.team.promoteToAdmin(member.uid));
    // The row is looked up again at each poll, so no pointer is kept across an update of the
    // ranking.
    ASSERT_TRUE(waitUntil([&] {
        const RankingRow* row = stats->rankingRowFor(member.uid);
        return row && !row->adminBadge()->isHidden();
    }));
    // The tab updates the box it has and does not build a new one.
    EXPECT_EQ(tab.usageStatsView(), stats);
}

} // namespace
