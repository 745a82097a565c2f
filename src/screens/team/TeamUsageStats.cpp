/*
 * Turns the loaded member records into the numbers, texts and colours of the usage statistics,
 * with no state kept between calls. The chart data passes through a chain: sortedMembers orders
 * the records, memberUsageData reduces them to entries, chartCategories groups these into columns
 * and axisScale fits an axis to the column sums. The tiles take a separate path, from usageStats
 * to statCards. The remaining functions each turn one rank or count into a colour, symbol, ratio
 * or text.
 */
#include "screens/team/TeamUsageStats.h"

#include "common/LocalizationService.h"
#include "ui/UiStyle.h"

#include <algorithm>

namespace TeamUsage {

QList<SortedMember> sortedMembers(const Members& members)
{
    QList<SortedMember> sorted;
    sorted.reserve(members.size());
    for (auto it = members.cbegin(); it != members.cend(); ++it)
        sorted.append({ it.key(), it.value() });
    // The comparison must stay strict: with >= two equal counts would each come before the other,
    // which the sort does not allow.
    std::stable_sort(sorted.begin(), sorted.end(),
        [](const SortedMember& a, const SortedMember& b) { return a.data.usageCount > b.data.usageCount; });
    return sorted;
}

// Keeps the order it is given, so the chart follows the ranking. Each call creates new ids, so an
// id cannot be used to find the same member again after a redraw.
QList<MemberUsageData> memberUsageData(const QList<SortedMember>& sorted, const TeamData& team)
{
    QList<MemberUsageData> data;
    data.reserve(sorted.size());
    for (const SortedMember& member : sorted) {
        data.append({ QUuid::createUuid(), chartName(member.data.email), member.data.email, member.data.usageCount,
            team.adminIds.contains(member.id) });
    }
    return data;
}

Stats usageStats(const Members& members)
{
    Stats stats;
    stats.memberCount = members.size();
    for (const UserData& member : members) {
        stats.totalUsage += member.usageCount;
        stats.maxUsage = std::max(stats.maxUsage, member.usageCount);
        if (member.usageCount >= 1)
            ++stats.activeMembers;
    }
    // With no loaded members the average is 0.0 instead of a division by zero.
    stats.averageUsage
        = stats.memberCount == 0 ? 0.0 : static_cast<double>(stats.totalUsage) / static_cast<double>(stats.memberCount);
    return stats;
}

QString chartName(const QString& email)
{
    const QStringList pieces = email.split(QLatin1Char('@'), Qt::SkipEmptyParts);
    return pieces.isEmpty() ? QString(QLatin1String("")) : pieces.first();
}

QList<ChartCategory> chartCategories(const QList<MemberUsageData>& data)
{
    QList<ChartCategory> categories;
    for (const MemberUsageData& entry : data) {
        // Looks through the list instead of using a map, which would lose the order of first
        // occurrence. Entries ken 5, mia 3, ken 2 become ken with 5 and 2, then mia with 3.
        auto same = std::find_if(categories.begin(), categories.end(),
            [&entry](const ChartCategory& category) { return category.name == entry.name; });
        if (same == categories.end())
            categories.append({ entry.name, { entry.usageCount } });
        else
            same->counts.append(entry.usageCount);
    }
    return categories;
}

AxisScale axisScale(const QList<ChartCategory>& categories)
{
    qint64 tallest = 0;
    for (const ChartCategory& category : categories) {
        qint64 sum = 0;
        // A negative count adds nothing, so it cannot make a column look lower than its positive
        // bars.
        for (const qint64 count : category.counts)
            sum += std::max<qint64>(count, 0);
        tallest = std::max(tallest, sum);
    }
    // Leaves early with the default axis of 0 to 1, since a top of 0 would give the axis no
    // length.
    if (tallest <= 0)
        return {};
    // The smallest step of 1, 2 or 5 times a power of ten that needs at most five intervals.
    qint64 step = 1;
    // For a tallest column of 37, steps 1, 2 and 5 need 37, 19 and 8 intervals, all too many; step
    // 10 needs 4 and is taken. The axis then ends at 40 with 5 ticks, one more than the intervals
    // because 0 has its own.
    for (qint64 magnitude = 1;; magnitude *= 10) {
        const qint64 candidates[] = { magnitude, 2 * magnitude, 5 * magnitude };
        const auto fits = std::find_if(std::begin(candidates), std::end(candidates),
            [tallest](qint64 candidate) { return (tallest + candidate - 1) / candidate <= 5; });
        if (fits != std::end(candidates)) {
            step = *fits;
            break;
        }
    }
    const qint64 intervals = (tallest + step - 1) / step;
    return { intervals * step, static_cast<int>(intervals) + 1 };
}

QList<StatCardContent> statCards(const Stats& stats)
{
    return {
        { QStringLiteral("bolt.fill"), UiStyle::indigo(), trKey("合計利用回数"), QString::number(stats.totalUsage),
            trKey("回") },
        { QStringLiteral("chart.line.uptrend.xyaxis"), UiStyle::green(), trKey("平均利用回数"),
            QString::asprintf("%.1f", stats.averageUsage), trKey("回/人") },
        { QStringLiteral("person.2.fill"), UiStyle::purple(), trKey("アクティブ"), QString::number(stats.activeMembers),
            trKey("/%1人").arg(stats.memberCount) },
        { QStringLiteral("trophy.fill"), UiStyle::orange(), trKey("最多利用"), QString::number(stats.maxUsage),
            trKey("回") },
    };
}

QColor rankColor(qint64 rank)
{
    switch (rank) {
    case 1:
        return UiStyle::yellow();
    case 2:
        return UiStyle::gray();
    case 3:
        return UiStyle::orange();
    default:
        return UiStyle::indigo();
    }
}

QString rankSymbol(qint64 rank)
{
    switch (rank) {
    case 1:
        return QStringLiteral("crown.fill");
    case 2:
        return QStringLiteral("medal.fill");
    case 3:
        return QStringLiteral("trophy.fill");
    default:
        return {};
    }
}

// The member with the highest count gets 1.0 when `maxUsage` comes from the same records; 3 uses
// against a maximum of 12 give 0.25.
double barRatio(qint64 usageCount, qint64 maxUsage)
{
    return maxUsage >= 1 ? static_cast<double>(usageCount) / static_cast<double>(maxUsage) : 0.0;
}

QString shareText(qint64 usageCount, qint64 totalUsage)
{
    // 1 use out of 3 gives 33.33..., shown as "33.3%". Each share is rounded by itself, so the
    // shown shares need not add up to exactly 100.
    const double share
        = totalUsage >= 1 ? static_cast<double>(usageCount) / static_cast<double>(totalUsage) * 100.0 : 0.0;
    return QString::asprintf("%.1f%%", share);
}

} // namespace TeamUsage
