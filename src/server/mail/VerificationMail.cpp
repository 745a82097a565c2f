/*
 * Holds the wording of the address confirmation mail in three languages and leaves its assembly to
 * OneLinkMail. The text body, the HTML body and the document all start from the same set of lines,
 * so a change of wording reaches each of them.
 */
#include "server/mail/VerificationMail.h"

#include "server/mail/OneLinkMail.h"

namespace {

using OneLinkMail::Lines;

// The texts fill Lines by position, so every language must keep the same order: greeting, request,
// terms of the link, note for the wrong recipient, signature. The one-hour limit is plain wording
// here; if the link's lifetime changes, all three texts must change with it.
Lines linesOf(AppLanguage language)
{
    switch (language) {
    case AppLanguage::japanese:
        return {
            QStringLiteral("こんにちは。"),
            QStringLiteral("Quibly アカウントのメールアドレスを確認するため、次のリンクを開いてください。"),
            QStringLiteral(
                "このリンクの有効期限は1時間で、一度だけ使えます。確認が済むと、チームへの招待を承諾できるよう"
                "になります。"),
            QStringLiteral("お心当たりがない場合は、このメールを無視してください。"),
            QStringLiteral("Quibly - AIチャット返信アシスタント"),
        };
    case AppLanguage::english:
        return {
            QStringLiteral("Hello,"),
            QStringLiteral("Open this link to confirm the e-mail address of your Quibly account:"),
            QStringLiteral("The link works once and for one hour. Once the address is confirmed, you can accept team "
                           "invitations."),
            QStringLiteral("If you did not create a Quibly account, ignore this e-mail."),
            QStringLiteral("Quibly - AI chat reply assistant"),
        };
    // Chinese is also the fallback: a language added to AppLanguage without its own case gets
    // these lines.
    default:
        return {
            QStringLiteral("您好！"),
            QStringLiteral("请打开以下链接，确认您的 Quibly 账户的邮箱地址："),
            QStringLiteral("该链接在 1 小时内有效，且只能使用一次。确认后即可接受团队邀请。"),
            QStringLiteral("如果您没有注册 Quibly 账户，请忽略此邮件。"),
            QStringLiteral("Quibly - AI 聊天回复助手"),
        };
    }
}

} // namespace

namespace VerificationMail {

QString subject(AppLanguage language)
{
    return pickText(language, QStringLiteral("Quibly メールアドレスの確認"),
        QStringLiteral("Confirm your Quibly e-mail address"), QStringLiteral("确认您的 Quibly 邮箱地址"));
}

QString textBody(AppLanguage language, const QString& link)
{
    return OneLinkMail::textBody(linesOf(language), link);
}

QString htmlBody(AppLanguage language, const QString& link)
{
    return OneLinkMail::htmlBody(linesOf(language), link);
}

} // namespace VerificationMail

// Only builds the document; storing it, which queues the mail, is left to the caller.
cloud::ValueMap makeVerificationMail(const QString& toEmail, AppLanguage language, const QString& link)
{
    return OneLinkMail::document(toEmail, VerificationMail::subject(language), linesOf(language), link);
}
