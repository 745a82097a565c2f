#include "cloud/local/DissolutionNotice.h"

#include "common/Formatters.h"

#include <QLocale>
#include <QStringList>

namespace cloud::local {

namespace {

QString quoted(AppLanguage language, const QString& teamName)
{
    return pickText(language, QStringLiteral("「") + teamName + QStringLiteral("」"),
        QStringLiteral("\"") + teamName + QStringLiteral("\""), QStringLiteral("“") + teamName + QStringLiteral("”"));
}

// The lines of the body; `team` and `day` are inserted as given (escaped already for markup).
QStringList bodyLines(AppLanguage language, const QString& team, const QString& day)
{
    switch (language) {
    case AppLanguage::japanese:
        return {
            QStringLiteral("こんにちは。"),
            QStringLiteral("チーム") + team + QStringLiteral("は管理者によって解散されました。"),
            QStringLiteral("チームは ") + day
                + QStringLiteral(" までご利用いただけます。その後はチームの設定と利用枠は使えなくなります。"),
            QStringLiteral("Quibly - AIチャット返信アシスタント"),
        };
    case AppLanguage::english:
        return {
            QStringLiteral("Hello,"),
            QStringLiteral("The team ") + team + QStringLiteral(" has been dissolved by its administrator."),
            QStringLiteral("You can keep using the team until ") + day
                + QStringLiteral(". After that, the team's settings and usage allowance are no longer available."),
            QStringLiteral("Quibly - AI chat reply assistant"),
        };
    default:
        return {
            QStringLiteral("您好！"),
            QStringLiteral("团队") + team + QStringLiteral("已由管理员解散。"),
            QStringLiteral("该团队可继续使用至 ") + day + QStringLiteral("。此后将无法再使用该团队的设置和使用额度。"),
            QStringLiteral("Quibly - AI 聊天回复助手"),
        };
    }
}

} // namespace

namespace DissolutionNotice {

AppLanguage languageOf(const std::optional<QString>& selectedLanguage)
{
    if (!selectedLanguage)
        return AppLanguage::japanese;
    return fromRaw<AppLanguage>(*selectedLanguage).value_or(AppLanguage::japanese);
}

QString lastUsableDay(AppLanguage language, const QDateTime& periodEnd)
{
    // The period ends at the first moment of its end day, so the last whole day of use is the
    // one before.
    const QDate day = periodEnd.toLocalTime().date().addDays(-1);
    if (language == AppLanguage::english)
        return QLocale(QLocale::English, QLocale::UnitedStates).toString(day, QStringLiteral("MMMM d, yyyy"));
    return QStringLiteral("%1年%2月%3日").arg(day.year()).arg(day.month()).arg(day.day());
}

QString subject(AppLanguage language, const QString& teamName)
{
    return pickText(language,
        QStringLiteral("【Quibly】チーム") + quoted(language, teamName) + QStringLiteral("解散のお知らせ"),
        QStringLiteral("[Quibly] The team ") + quoted(language, teamName) + QStringLiteral(" has been dissolved"),
        QStringLiteral("【Quibly】团队") + quoted(language, teamName) + QStringLiteral("已解散"));
}

QString textBody(AppLanguage language, const QString& teamName, const QDateTime& periodEnd)
{
    const QStringList lines = bodyLines(language, quoted(language, teamName), lastUsableDay(language, periodEnd));
    return QStringList { lines[0], QString(), lines[1], lines[2], QString(), QStringLiteral("--"), lines[3] }.join(
        QLatin1Char('\n'));
}

QString htmlBody(AppLanguage language, const QString& teamName, const QDateTime& periodEnd)
{
    const QStringList lines
        = bodyLines(language, htmlEscaped(quoted(language, teamName)), htmlEscaped(lastUsableDay(language, periodEnd)));
    return QStringList {
        QStringLiteral("<!DOCTYPE html>"),
        QStringLiteral("<html lang=\"") + languageCode(language) + QStringLiteral("\">"),
        QStringLiteral("<head>"),
        QStringLiteral("  <meta charset=\"UTF-8\">"),
        QStringLiteral("</head>"),
        QStringLiteral("<body style=\"font-family: sans-serif; line-height: 1.6; color: #333;\">"),
        QStringLiteral("  <p>") + lines[0] + QStringLiteral("</p>"),
        QStringLiteral("  <p>") + lines[1] + QStringLiteral("<br>") + lines[2] + QStringLiteral("</p>"),
        QStringLiteral("  <p style=\"color: #9ca3af; font-size: 12px;\">") + lines[3] + QStringLiteral("</p>"),
        QStringLiteral("</body>"),
        QStringLiteral("</html>"),
    }
        .join(QLatin1Char('\n'));
}

} // namespace DissolutionNotice

cloud::ValueMap makeDissolutionNoticeMail(
    const QString& toEmail, const QString& teamName, AppLanguage language, const QDateTime& periodEnd)
{
    const cloud::ValueMap message {
        { QStringLiteral("subject"), DissolutionNotice::subject(language, teamName) },
        { QStringLiteral("html"), DissolutionNotice::htmlBody(language, teamName, periodEnd) },
        { QStringLiteral("text"), DissolutionNotice::textBody(language, teamName, periodEnd) },
    };
    return {
        { QStringLiteral("to"), toEmail },
        { QStringLiteral("message"), message },
    };
}

} // namespace cloud::local
