/*
 * Supplies the wording of the password reset mail in three languages and hands it to OneLinkMail,
 * which sets the layout and does the escaping. linesOf() picks the paragraphs, and the text body,
 * the HTML body and the finished document all draw on it, so they cannot differ in wording.
 */
#include "server/mail/PasswordResetMail.h"

#include "server/mail/OneLinkMail.h"

namespace {

using OneLinkMail::Lines;

// The request line must lead into the link, which follows it directly. The texts promise one hour
// and a single use, so they have to change together with the token's rules.
Lines linesOf(AppLanguage language)
{
    switch (language) {
    case AppLanguage::japanese:
        return {
            QStringLiteral("こんにちは。"),
            QStringLiteral("Quibly "
                           "アカウントのパスワード再設定のご依頼を受け付けました。次のリンクから新しいパスワードを設定"
                           "してください。"),
            QStringLiteral("このリンクの有効期限は1時間で、一度だけ使えます。パスワードを設定すると、ほかの端末ではサイ"
                           "ンアウトされます。"),
            QStringLiteral("お心当たりがない場合は、このメールを無視してください。パスワードは変更されません。"),
            QStringLiteral("Quibly - AIチャット返信アシスタント"),
        };
    case AppLanguage::english:
        return {
            QStringLiteral("Hello,"),
            QStringLiteral("We received a request to reset the password of your Quibly account. Set a new password "
                           "with this link:"),
            QStringLiteral(
                "The link works once and for one hour. Setting a password signs you out on your other devices."),
            QStringLiteral("If you did not ask for this, ignore this e-mail: your password stays as it is."),
            QStringLiteral("Quibly - AI chat reply assistant"),
        };
    // Chinese doubles as the fallback: a language without a case of its own gets these lines.
    default:
        return {
            QStringLiteral("您好！"),
            QStringLiteral("我们收到了重置您的 Quibly 账户密码的请求。请通过以下链接设置新密码："),
            QStringLiteral("该链接在 1 小时内有效，且只能使用一次。设置密码后，您在其他设备上将被退出登录。"),
            QStringLiteral("如果这不是您本人的操作，请忽略此邮件，您的密码不会改变。"),
            QStringLiteral("Quibly - AI 聊天回复助手"),
        };
    }
}

} // namespace

namespace PasswordResetMail {

QString subject(AppLanguage language)
{
    // The order of the texts is Japanese, English, Chinese; swapping two would put the wrong
    // subject above a body.
    return pickText(language, QStringLiteral("Quibly パスワードの再設定"), QStringLiteral("Reset your Quibly password"),
        QStringLiteral("重置您的 Quibly 密码"));
}

QString textBody(AppLanguage language, const QString& link)
{
    return OneLinkMail::textBody(linesOf(language), link);
}

QString htmlBody(AppLanguage language, const QString& link)
{
    return OneLinkMail::htmlBody(linesOf(language), link);
}

} // namespace PasswordResetMail

cloud::ValueMap makePasswordResetMail(const QString& toEmail, AppLanguage language, const QString& link)
{
    return OneLinkMail::document(toEmail, PasswordResetMail::subject(language), linesOf(language), link);
}
