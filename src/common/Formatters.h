#pragma once

#include <QDateTime>
#include <QString>

// "yyyy-MM" in the current calendar and time zone: the month key of the usage counters.
QString yearMonthFormatter(const QDateTime& date);

// Long date and short time as a Japanese reader expects them ("2026年1月5日 9:05"),
// in the current time zone: the expiry line of invitation e-mails.
QString japaneseDateTimeFormatter(const QDateTime& date);

// "2025-06-30T06:00:00Z": the strict internet date-time of the dissolve function's answer, in UTC.
QString internetDateTimeFormatter(const QDateTime& date);

// "2025-06-30 15:00:00 +0000": the dates of the log lines, in UTC.
QString utcLogDateFormatter(const QDateTime& date);

// A plausibility check, not a validation: non-empty, contains "@" and ".".
bool isValidEmail(const QString& text);

// "&", "<", ">", '"' and "'" as character references: every value inserted into the mails' markup.
QString htmlEscaped(const QString& text);
