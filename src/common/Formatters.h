#pragma once

#include <QDateTime>
#include <QString>

// "yyyy-MM" in the current calendar and time zone: the month key of the usage counters.
QString yearMonthFormatter(const QDateTime& date);

// Long date and short time as a Japanese reader expects them ("2026年1月5日 9:05"),
// in the current time zone: the expiry line of invitation e-mails.
QString japaneseDateTimeFormatter(const QDateTime& date);

// A plausibility check, not a validation: non-empty, contains "@" and ".".
bool isValidEmail(const QString& text);

// "&", "<", ">", '"' and "'" as character references: every value inserted into the mails' markup.
QString htmlEscaped(const QString& text);
