#pragma once

#include "screens/team/MemberUsageData.h"
#include "services/TeamData.h"
#include "services/UserData.h"

#include <QColor>
#include <QList>
#include <QMap>
#include <QString>

// What the team's usage statistics show, derived from the member documents the team service
// has loaded (uid to record). Nothing is cached: the view derives everything anew each time
// it is drawn. Members whose documents have not loaded are absent from every figure.
namespace TeamUsage {

using Members = QMap<QString, UserData>;

struct SortedMember {
    QString id; // the member's uid
    UserData data;
};

struct Stats {
    qint64 totalUsage = 0;
    double averageUsage = 0;
    qint64 maxUsage = 0;
    qint64 activeMembers = 0; // members with at least one use
    qint64 memberCount = 0; // loaded documents, not the team's memberIds
};

// One figure tile; its texts are shown verbatim.
struct StatCardContent {
    QString icon;
    QColor iconColor;
    QString label;
    QString value;
    QString suffix;
};

// One column of the chart: members with the same name share it, their bars stacked in the
// order of the chart data.
struct ChartCategory {
    QString name;
    QList<qint64> counts;
};

// The value axis of the chart: from 0 to `top` with `tickCount` evenly spaced whole numbers.
struct AxisScale {
    qint64 top = 1;
    int tickCount = 2;
};

// Highest count first. The sort is stable over the map's order (by uid), so equal counts
// always come out in the same order.
QList<SortedMember> sortedMembers(const Members& members);
QList<MemberUsageData> memberUsageData(const QList<SortedMember>& sorted, const TeamData& team);
Stats usageStats(const Members& members);

// The first non-empty piece of the e-mail split at every at sign; the empty text when there
// is none (never a null text: the chart's category axis refuses null categories).
QString chartName(const QString& email);
// One category per distinct name, in the order the names first occur.
QList<ChartCategory> chartCategories(const QList<MemberUsageData>& data);
// A scale that fits the tallest stacked column; 0 to 1 when every count is 0.
AxisScale axisScale(const QList<ChartCategory>& categories);

// The four tiles: total, average, active members, most uses.
QList<StatCardContent> statCards(const Stats& stats);

// Ranks count from 1. Ranks 1 to 3 get a symbol and their own colour whatever their counts.
QColor rankColor(qint64 rank);
// "crown.fill", "medal.fill", "trophy.fill" for ranks 1 to 3; empty for any other rank.
QString rankSymbol(qint64 rank);
// count / max, or 0 when max is below 1.
double barRatio(qint64 usageCount, qint64 maxUsage);
// count / total x 100 as "%.1f%%" (point as separator in every locale), "0.0%" when total is 0.
QString shareText(qint64 usageCount, qint64 totalUsage);

} // namespace TeamUsage
