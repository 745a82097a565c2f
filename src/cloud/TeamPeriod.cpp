#include "cloud/TeamPeriod.h"

#include <algorithm>

namespace cloud::TeamPeriod {

int daysInMonth(int year, int month)
{
    const QDate first(year, month, 1);
    return first.isValid() ? first.daysInMonth() : 28;
}

QDateTime nextStart(const QDateTime& currentStart, qint64 anchorDay)
{
    // Month addition on the local calendar, not a count of seconds: 31 January plus one
    // month is the end of February.
    const QDateTime shifted = currentStart.toLocalTime().addMonths(1);
    if (!shifted.isValid())
        return currentStart;
    const QDate month = shifted.date();
    const int lastDay = daysInMonth(month.year(), month.month());
    // An anchor outside 1...31 is never written; it is held to the month's own days.
    const auto day = static_cast<int>(std::clamp<qint64>(anchorDay, 1, lastDay));
    // startOfDay, not 00:00: where midnight falls into a daylight-saving gap, the day
    // begins at the first moment that exists.
    const QDateTime next = QDate(month.year(), month.month(), day).startOfDay();
    return next.isValid() ? next : shifted;
}

} // namespace cloud::TeamPeriod
