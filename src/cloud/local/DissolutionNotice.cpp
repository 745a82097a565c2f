/*
 * Builds the mail document telling a member, in their own language, that their team was dissolved.
 * The caller first turns the member's stored language text into an AppLanguage, then passes it on
 * with the raw team name; subject, plain text and HTML are each derived from those two. Both
 * bodies take their wording from one shared set of lines, so they differ only in layout and
 * escaping. Nothing is kept between calls, and storing the result is left to the caller.
 */
#include "cloud/local/DissolutionNotice.h"

#include "cloud/DocumentFields.h"
#include "common/Formatters.h"

#include <QStringList>

namespace cloud::local {

namespace {

// Puts the name in the quotation marks of the language: for a team Aki, 「Aki」 in Japanese, "Aki"
// in English and “Aki” in Chinese. The name itself is not escaped here.
QString quoted(AppLanguage language, const QString& teamName)
{
    return pickText(language, QStringLiteral("「") + teamName + QStringLiteral("」"),
        QStringLiteral("\"") + teamName + QStringLiteral("\""), QStringLiteral("“") + teamName + QStringLiteral("”"));
}

// The lines of the body; `team` is inserted as given (escaped already for markup). The team is
// gone the moment it is dissolved (every member's app shows the no-team screen at once), so the
// notice names no day of further use.
QStringList bodyLines(AppLanguage language, const QString& team)
{
    // Each case must return four lines in the same order (greeting, what happened, what is lost,
    // signature), because both bodies pick them by index 0 to 3.
    switch (language) {
    case AppLanguage::japanese:
        return {
            QStringLiteral("こんにちは。"),
            QStringLiteral("チーム") + team + QStringLiteral("は管理者によって解散されました。"),
            QStringLiteral("チームとその設定・利用枠は、すでにご利用いただけなくなっています。"),
            QStringLiteral("Quibly - AIチャット返信アシスタント"),
        };
    case AppLanguage::english:
        return {
            QStringLiteral("Hello,"),
            QStringLiteral("The team ") + team + QStringLiteral(" has been dissolved by its administrator."),
            QStringLiteral("The team, its settings and its usage allowance are no longer available."),
            QStringLiteral("Quibly - AI chat reply assistant"),
        };
    default:
        return {
            QStringLiteral("您好！"),
            QStringLiteral("团队") + team + QStringLiteral("已由管理员解散。"),
            QStringLiteral("该团队及其设置和使用额度已无法再使用。"),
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
    // A text that matches no known language makes fromRaw come back empty, so it ends in Japanese
    // just like an absent one.
    return fromRaw<AppLanguage>(*selectedLanguage).value_or(AppLanguage::japanese);
}

QString subject(AppLanguage language, const QString& teamName)
{
    return pickText(language,
        QStringLiteral("【Quibly】チーム") + quoted(language, teamName) + QStringLiteral("解散のお知らせ"),
        QStringLiteral("[Quibly] The team ") + quoted(language, teamName) + QStringLiteral(" has been dissolved"),
        QStringLiteral("【Quibly】团队") + quoted(language, teamName) + QStringLiteral("已解散"));
}

QString textBody(AppLanguage language, const QString& teamName)
{
    const QStringList lines = bodyLines(language, quoted(language, teamName));
    // The empty strings become blank lines once joined: greeting, blank, two sentences, blank,
    // "--", signature.
    return QStringList { lines[0], QString(), lines[1], lines[2], QString(), QStringLiteral("--"), lines[3] }.join(
        QLatin1Char('\n'));
}

QString htmlBody(AppLanguage language, const QString& teamName)
{
    // Escaping comes after quoting and before the name enters the sentence, so the markup added
    // below stays intact while a name such as A<B cannot open a tag.
    const QStringList lines = bodyLines(language, htmlEscaped(quoted(language, teamName)));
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
    const QString& toEmail, const QString& teamId, const QString& teamName, AppLanguage language)
{
    // Pass the name unescaped: htmlBody escapes it itself, and the subject and text show it as it
    // is.
    const cloud::ValueMap message {
        { DocumentFields::MailMessage::subject, DissolutionNotice::subject(language, teamName) },
        { DocumentFields::MailMessage::html, DissolutionNotice::htmlBody(language, teamName) },
        { DocumentFields::MailMessage::text, DissolutionNotice::textBody(language, teamName) },
    };
    return {
        { DocumentFields::Mail::to, toEmail },
        { DocumentFields::Mail::message, message },
        // Which team's mail limit the notice counts against on a server.
        { DocumentFields::Mail::teamId, teamId },
    };
}

} // namespace cloud::local
