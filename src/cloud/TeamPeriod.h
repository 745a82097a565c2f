#pragma once

#include <QDateTime>

// A team's usage period, as the app counts it and the dissolve function reports its end: the
// app's team record and the backend must agree on the day a period ends.
namespace cloud::TeamPeriod {

// Local midnight of the anchor day in the month after the month of `currentStart`, or of that
// month's last day when it is shorter. Never fails: falls back to the plain one-month
// addition, then to `currentStart`.
QDateTime nextStart(const QDateTime& currentStart, qint64 anchorDay);
// 28 when the year and month make no date.
int daysInMonth(int year, int month);

} // namespace cloud::TeamPeriod
