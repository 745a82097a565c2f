/*
 * Checks the calculations behind the usage statistics without building a widget. Small builders
 * turn counts or addresses into the inputs of the functions, and most checks are tables of worked
 * cases run as parameterized tests. Loaded members lead to the tiles through usageStats and
 * statCards, and to the ranking through sortedMembers and memberUsageData. The chart groups usage
 * data into columns with chartCategories, from which axisScale takes its top and ticks.
 */
#include "screens/team/TeamUsageStats.h"
#include "ui/UiStyle.h"

#include <QLocale>

#include <gtest/gtest.h>

// What the usage statistics derive from the loaded member documents: the four tiles, the
// order of the members, the chart's columns and scale, and the ranking's symbols, colours,
// bars and shares.
namespace {

using namespace TeamUsage;

UserData member(const QString& uid, const QString& email, qint64 usageCount)
{
    UserData data(uid, email);
    data.usageCount = usageCount;
    return data;
}

// The uid carries the position in the list: counts { 3, 2 } give uid-0 with 3 and uid-1 with 2.
// Distinct uids matter because Members is keyed by them, and a repeated one would replace an
// entry.
Members membersWithCounts(const QList<qint64>& counts)
{
    Members members;
    for (qsizetype i = 0; i < counts.size(); ++i) {
        const QString uid = QStringLiteral("uid-%1").arg(i);
        members.insert(uid, member(uid, uid + QStringLiteral("@example.com"), counts.at(i)));
    }
    return members;
}

QStringList tileValues(const Stats& stats)
{
    QStringList values;
    for (const StatCardContent& card : statCards(stats))
        values.append(card.value);
    return values;
}

struct StatsCase {
    const char* name;
    QList<qint64> counts;
    QStringList values; // total, average, active, most
    QString activeSuffix;
};

class UsageStatsTable : public ::testing::TestWithParam<StatsCase> { };

// The suffix is read from index 2, the active tile, whose text contains the number of loaded
// members, including those at zero.
TEST_P(UsageStatsTable, TilesReadTheFiguresOfTheLoadedMembers)
{
    const StatsCase& c = GetParam();
    const Stats stats = usageStats(membersWithCounts(c.counts));
    EXPECT_EQ(tileValues(stats), c.values);
    EXPECT_EQ(statCards(stats).at(2).suffix, c.activeSuffix);
    EXPECT_EQ(stats.memberCount, c.counts.size());
}

// In sevenOverThree, 4 + 2 + 1 is 7 and 7 / 3 is shown as 2.3. In twoOfFiveActive the average
// divides by all five members, 6 / 5 = 1.2, while two have a count above zero. No members gives
// 0.0 instead of a division by zero, and largeCounts goes beyond 32 bits.
INSTANTIATE_TEST_SUITE_P(Cases, UsageStatsTable,
    ::testing::Values(StatsCase { "noLoadedMember", {}, { "0", "0.0", "0", "0" }, "/0人" },
        StatsCase { "everybodyAtZero", { 0, 0, 0 }, { "0", "0.0", "0", "0" }, "/3人" },
        StatsCase { "sevenOverThree", { 4, 2, 1 }, { "7", "2.3", "3", "4" }, "/3人" },
        StatsCase { "fiveOverTwo", { 3, 2 }, { "5", "2.5", "2", "3" }, "/2人" },
        StatsCase { "twoOfFiveActive", { 0, 5, 0, 1, 0 }, { "6", "1.2", "2", "5" }, "/5人" },
        StatsCase { "largeCounts", { 5'000'000'000, 1 }, { "5000000001", "2500000000.5", "2", "5000000000" }, "/2人" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UsageStats, TilesHaveTheirSymbolsColoursAndVerbatimTexts)
{
    const QList<StatCardContent> cards = statCards(usageStats(membersWithCounts({ 2, 1 })));
    ASSERT_EQ(cards.size(), 4);
    const QStringList icons { cards[0].icon, cards[1].icon, cards[2].icon, cards[3].icon };
    EXPECT_EQ(icons, QStringList({ "bolt.fill", "chart.line.uptrend.xyaxis", "person.2.fill", "trophy.fill" }));
    EXPECT_EQ(cards[0].iconColor, UiStyle::indigo());
    EXPECT_EQ(cards[1].iconColor, UiStyle::green());
    EXPECT_EQ(cards[2].iconColor, UiStyle::purple());
    EXPECT_EQ(cards[3].iconColor, UiStyle::orange());
    const QStringList labels { cards[0].label, cards[1].label, cards[2].label, cards[3].label };
    EXPECT_EQ(labels, QStringList({ "合計利用回数", "平均利用回数", "アクティブ", "最多利用" }));
    const QStringList suffixes { cards[0].suffix, cards[1].suffix, cards[2].suffix, cards[3].suffix };
    EXPECT_EQ(suffixes, QStringList({ "回", "回/人", "/2人", "回" }));
}

TEST(UsageStats, NumbersUseAPointAndNoGroupingInEveryLocale)
{
    // German writes a decimal comma and groups thousands with points, so locale-aware formatting
    // would turn 1250.5 into 1.250,5 and fail here. The default locale belongs to the process and
    // is put back at the end; the checks between are EXPECTs, so a failure still reaches that
    // line.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const Stats stats = usageStats(membersWithCounts({ 1500, 1001 }));
    EXPECT_EQ(tileValues(stats), QStringList({ "2501", "1250.5", "2", "1500" }));
    EXPECT_EQ(shareText(1, 3), QStringLiteral("33.3%"));
    QLocale::setDefault(QLocale::c());
}

// The old reset month does not zero the counter: 2 + 9 gives a total of 11, and 9 is the highest
// count.
TEST(UsageStats, AStoredCounterOfAnEarlierMonthCountsAsStored)
{
    Members members = membersWithCounts({ 2 });
    UserData old = member(QStringLiteral("old"), QStringLiteral("old@example.com"), 9);
    old.usageResetMonth = QStringLiteral("2020-01");
    members.insert(old.uid, old);
    const Stats stats = usageStats(members);
    EXPECT_EQ(stats.totalUsage, 11);
    EXPECT_EQ(stats.maxUsage, 9);
}

TEST(SortedMembers, HighestCountFirstAndEqualCountsInUidOrder)
{
    Members members;
    // "d" goes in before "b" with the same count of 5, yet "b" must come out first, so the tie is
    // settled by uid and not by insertion.
    for (const auto& [uid, count] :
        QList<std::pair<QString, qint64>> { { "a", 1 }, { "d", 5 }, { "c", 3 }, { "b", 5 } })
        members.insert(uid, member(uid, uid + QStringLiteral("@x.org"), count));
    QStringList order;
    for (const SortedMember& entry : sortedMembers(members))
        order.append(entry.id);
    EXPECT_EQ(order, QStringList({ "b", "d", "c", "a" }));
}

// "m" claims the admin role in its own record but is not in adminIds, and must not be shown as an
// administrator. It comes first because its count of 2 beats the 1 of "a".
TEST(MemberUsageDataTest, AdminComesFromTheTeamsAdminIdsAndIdsAreFreshEachTime)
{
    Members members;
    UserData claimsAdmin = member(QStringLiteral("m"), QStringLiteral("m@x.org"), 2);
    claimsAdmin.teamRole = TeamRole::admin;
    members.insert(claimsAdmin.uid, claimsAdmin);
    members.insert(QStringLiteral("a"), member(QStringLiteral("a"), QStringLiteral("a@x.org"), 1));
    TeamData team;
    team.adminIds = QStringList { QStringLiteral("a") };

    const QList<MemberUsageData> first = memberUsageData(sortedMembers(members), team);
    ASSERT_EQ(first.size(), 2);
    EXPECT_EQ(first[0].email, QStringLiteral("m@x.org"));
    EXPECT_EQ(first[0].name, QStringLiteral("m"));
    EXPECT_EQ(first[0].usageCount, 2);
    EXPECT_FALSE(first[0].isAdmin);
    EXPECT_TRUE(first[1].isAdmin);
    EXPECT_NE(first[0].id, first[1].id);

    // The same input yields new ids, so an id cannot be used to find a member again in a later
    // result.
    const QList<MemberUsageData> again = memberUsageData(sortedMembers(members), team);
    EXPECT_NE(again[0].id, first[0].id);
}

struct NameCase {
    const char* email;
    const char* name;
};

class ChartNameTable : public ::testing::TestWithParam<NameCase> { };

TEST_P(ChartNameTable, FirstNonEmptyPieceBetweenAtSigns)
{
    const QString name = chartName(QString::fromUtf8(GetParam().email));
    EXPECT_EQ(name, QString::fromUtf8(GetParam().name));
    // Checked separately because QString's comparison treats a null string and an empty one as
    // equal.
    EXPECT_FALSE(name.isNull());
}

// Splitting "@@x@y" at the at signs gives two empty pieces, then "x", which is the name. "@@@" has
// nothing but empty pieces and gives an empty name.
INSTANTIATE_TEST_SUITE_P(Cases, ChartNameTable,
    ::testing::Values(NameCase { "alice@example.com", "alice" }, NameCase { "plain", "plain" },
        NameCase { "@ops@corp.example", "ops" }, NameCase { "@@x@y", "x" }, NameCase { "a@b@c", "a" },
        NameCase { "", "" }, NameCase { "@@@", "" }, NameCase { "田中@例え.jp", "田中" }));

// Keeps the given order, which stands for the ranking, and derives the names with chartName, so
// address parsing takes part in the column tests too.
QList<MemberUsageData> chartData(const QList<std::pair<QString, qint64>>& emailsAndCounts)
{
    QList<MemberUsageData> data;
    for (const auto& [email, count] : emailsAndCounts)
        data.append({ QUuid::createUuid(), chartName(email), email, count, false });
    return data;
}

// A stack holds one count per member sharing the name, in ranking order; the axis must reach the
// sum of the stack.
struct CategoryCase {
    const char* name;
    QList<std::pair<QString, qint64>> members; // in ranking order
    QStringList names;
    QList<QList<qint64>> stacks;
    qint64 axisTop;
};

class ChartCategoryTable : public ::testing::TestWithParam<CategoryCase> { };

TEST_P(ChartCategoryTable, OneColumnPerDistinctNameInFirstOccurrenceOrder)
{
    const CategoryCase& c = GetParam();
    const QList<ChartCategory> categories = chartCategories(chartData(c.members));
    QStringList names;
    QList<QList<qint64>> stacks;
    for (const ChartCategory& category : categories) {
        names.append(category.name);
        stacks.append(category.counts);
    }
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(stacks, c.stacks);
    EXPECT_EQ(axisScale(categories).top, c.axisTop);
}

// The two "sam" members stack to 5 + 2 = 7, and the axis rounds that up to 8; the largest single
// count would have given 5. Addresses without a name, "" and "@@", share one column with an empty
// name, 1 + 1 = 2. With no columns, or all at zero, the top is still 1.
INSTANTIATE_TEST_SUITE_P(Cases, ChartCategoryTable,
    ::testing::Values(CategoryCase { "noMember", {}, {}, {}, 1 },
        CategoryCase { "everybodyAtZero", { { "a@x", 0 }, { "b@x", 0 } }, { "a", "b" }, { { 0 }, { 0 } }, 1 },
        CategoryCase { "equalNamesShareAColumn", { { "sam@one.org", 5 }, { "kim@x.org", 4 }, { "sam@two.org", 2 } },
            { "sam", "kim" }, { { 5, 2 }, { 4 } }, 8 },
        CategoryCase { "emailStartingWithAtSign", { { "@ops@corp.example", 3 }, { "ops@else.example", 1 } }, { "ops" },
            { { 3, 1 } }, 4 },
        CategoryCase { "emptyNamesShareTheEmptyColumn", { { "x@y", 2 }, { "", 1 }, { "@@", 1 } }, { "x", "" },
            { { 2 }, { 1, 1 } }, 2 }),
    [](const auto& info) { return std::string(info.param.name); });

// Counts run from 40 down to 1 under distinct names, so a limit on columns or a merged remainder
// would show up here.
TEST(ChartCategories, ManyMembersGetAColumnEach)
{
    QList<std::pair<QString, qint64>> members;
    QStringList names;
    for (int i = 0; i < 40; ++i) {
        members.append({ QStringLiteral("member%1@example.com").arg(i), 40 - i });
        names.append(QStringLiteral("member%1").arg(i));
    }
    const QList<ChartCategory> categories = chartCategories(chartData(members));
    ASSERT_EQ(categories.size(), 40);
    QStringList got;
    for (const ChartCategory& category : categories)
        got.append(category.name);
    EXPECT_EQ(got, names);
    EXPECT_EQ(axisScale(categories).top, 40);
}

struct ScaleCase {
    qint64 tallest;
    qint64 top;
    int tickCount;
};

class AxisScaleTable : public ::testing::TestWithParam<ScaleCase> { };

// tickCount includes both ends of the axis, so there are tickCount - 1 steps. For 7, a top of 8
// with 5 ticks means steps of 2.
TEST_P(AxisScaleTable, WholeNumberTicksCoverTheTallestColumn)
{
    const ScaleCase& c = GetParam();
    const AxisScale scale = axisScale({ { QStringLiteral("a"), { c.tallest } } });
    EXPECT_EQ(scale.top, c.top);
    EXPECT_EQ(scale.tickCount, c.tickCount);
    // Every tick lands on a whole number.
    EXPECT_EQ(scale.top % (scale.tickCount - 1), 0);
}

// Up to 5 the step is 1. From 6 on it grows: 6 has steps of 2, 12 has steps of 5 up to 15, 1000
// has steps of 200, and 1001 moves to steps of 500 up to 1500. Zero still gets a top of 1, so the
// axis has a height.
INSTANTIATE_TEST_SUITE_P(Cases, AxisScaleTable,
    ::testing::Values(ScaleCase { 0, 1, 2 }, ScaleCase { 1, 1, 2 }, ScaleCase { 3, 3, 4 }, ScaleCase { 5, 5, 6 },
        ScaleCase { 6, 6, 4 }, ScaleCase { 7, 8, 5 }, ScaleCase { 12, 15, 4 }, ScaleCase { 1000, 1000, 6 },
        ScaleCase { 1001, 1500, 4 }));

struct RankCase {
    qint64 rank;
    const char* symbol;
    QColor color;
};

class RankTable : public ::testing::TestWithParam<RankCase> { };

TEST_P(RankTable, SymbolAndColourOfARank)
{
    EXPECT_EQ(rankSymbol(GetParam().rank), QString::fromLatin1(GetParam().symbol));
    EXPECT_EQ(rankColor(GetParam().rank), GetParam().color);
}

// Ranks start at 1. The first three have a symbol and colour of their own; rank 4 and the distant
// 17 show that later ones get an empty symbol and indigo.
INSTANTIATE_TEST_SUITE_P(Cases, RankTable,
    ::testing::Values(RankCase { 1, "crown.fill", UiStyle::yellow() }, RankCase { 2, "medal.fill", UiStyle::gray() },
        RankCase { 3, "trophy.fill", UiStyle::orange() }, RankCase { 4, "", UiStyle::indigo() },
        RankCase { 17, "", UiStyle::indigo() }));

// The bar is measured against the highest count, the percentage against the total, so the leader
// has a full bar without having 100%.
struct ShareCase {
    qint64 count;
    qint64 max;
    qint64 total;
    double ratio;
    const char* share;
};

class ShareTable : public ::testing::TestWithParam<ShareCase> { };

TEST_P(ShareTable, BarRatioAndShare)
{
    const ShareCase& c = GetParam();
    // 1.0 / 6 has no exact binary form, so the comparison allows a few units of rounding in the
    // last place.
    EXPECT_DOUBLE_EQ(barRatio(c.count, c.max), c.ratio);
    EXPECT_EQ(shareText(c.count, c.total), QString::fromLatin1(c.share));
}

// A count of 1 with a maximum of 2 and a total of 3 fills half the bar and reads 33.3%. All zeros
// must give 0.0 and 0.0%, although both divisors are zero.
INSTANTIATE_TEST_SUITE_P(Cases, ShareTable,
    ::testing::Values(ShareCase { 6, 6, 10, 1.0, "60.0%" }, ShareCase { 3, 6, 10, 0.5, "30.0%" },
        ShareCase { 1, 6, 10, 1.0 / 6, "10.0%" }, ShareCase { 1, 1, 1, 1.0, "100.0%" },
        ShareCase { 0, 1, 1, 0.0, "0.0%" }, ShareCase { 0, 0, 0, 0.0, "0.0%" }, ShareCase { 1, 2, 3, 0.5, "33.3%" },
        ShareCase { 2, 2, 3, 1.0, "66.7%" }));

} // namespace
