/*
 * Turns dates into fixed text patterns, in local time or UTC, and checks or escapes short texts in
 * a single pass.
 */
#include "common/Formatters.h"

#include <QLocale>

QString yearMonthFormatter(const QDateTime& date)
{
    // Local time decides the month: 2025-06-30 16:00 UTC gives "2025-07" in Tokyo. The C locale
    // keeps the digits ASCII whatever the user's locale.
    return QLocale::c().toString(date.toLocalTime(), QStringLiteral("yyyy-MM"));
}

QString japaneseDateTimeFormatter(const QDateTime& date)
{
    static const QLocale japanese(QLocale::Japanese, QLocale::Japan);
    return japanese.toString(date.toLocalTime(), QStringLiteral("yyyy年M月d日 H:mm"));
}

bool isValidEmail(const QString& text)
{
    return !text.isEmpty() && text.contains(QLatin1Char('@')) && text.contains(QLatin1Char('.'));
}

QString htmlEscaped(const QString& text)
{
    QString escaped;
    escaped.reserve(text.size());
    // Each source character is looked at once, so the "&" of an inserted reference is not escaped
    // again: "a<b" becomes "a&lt;b", not "a&amp;lt;b".
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&':
            escaped += QStringLiteral("&amp;");
            break;
        case '<':
            escaped += QStringLiteral("&lt;");
            break;
        case '>':
            escaped += QStringLiteral("&gt;");
            break;
        case '"':
            escaped += QStringLiteral("&quot;");
            break;
        case '\'':
            escaped += QStringLiteral("&#39;");
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

QString internetDateTimeFormatter(const QDateTime& date)
{
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

QString utcLogDateFormatter(const QDateTime& date)
{
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss '+0000'"));
}
