/*
 * Builds the HTML answers for confirming an e-mail address: the password form, the success page
 * and the refusals. Each picks its text by language, assembles the body as a string and passes it
 * through page(), which adds the shared title and layout. Nothing is checked or stored here; the
 * caller decides the outcome and passes it in as a Problem. The form carries the token and
 * language in hidden fields, so the post that follows brings both back.
 */
#include "server/http/VerifyPage.h"

#include "cloud/wire/WirePaths.h"
#include "server/http/LinkPage.h"

namespace server::VerifyPage {

namespace {

using LinkPage::paragraph;

// The texts are given in the order Japanese, English, Chinese, here and in the other pickText
// calls; swapping two would show readers the wrong language.
QString title(AppLanguage language)
{
    return pickText(language, QStringLiteral("Quibly のメールアドレス確認"),
        QStringLiteral("Confirm your Quibly e-mail address"), QStringLiteral("确认 Quibly 邮箱地址"));
}

ApiResponse page(AppLanguage language, int status, const QString& content)
{
    return LinkPage::page(language, title(language), status, content);
}

} // namespace

ApiResponse form(AppLanguage language, const QString& token, const QString& email, Problem problem)
{
    QString content;
    // A wrong password puts an error above the same form, so the person can retry with the token
    // still in place. Another problem passed here would change the status but add no message.
    if (problem == Problem::wrongPassword)
        content += paragraph(pickText(language, QStringLiteral("パスワードが違います。"),
                                 QStringLiteral("The password is not this account's."), QStringLiteral("密码不正确。")),
            "error");
    const QString address = QStringLiteral("<strong>") + email.toHtmlEscaped() + QStringLiteral("</strong>");
    content += QStringLiteral("<p class=\"info\">")
        + pickText(language,
            QStringLiteral("Quibly アカウント %1 のメールアドレスを確認します。このアカウントのパスワードを入力して"
                           "ください。"),
            QStringLiteral("This confirms the e-mail address of the Quibly account %1. Enter the password of this "
                           "account."),
            QStringLiteral("将确认 Quibly 账户 %1 的邮箱地址。请输入该账户的密码。"))
              .toHtmlEscaped()
              .arg(address)
        + QStringLiteral("</p>");
    content += paragraph(
        pickText(language,
            QStringLiteral(
                "このアカウントを作成したのがご自身でない場合は、確認しないでください。Quibly の「パスワード"
                "をお忘れですか」からパスワードを再設定すると、このアドレスのアカウントはあなたのものになり、"
                "ほかの端末のサインインはすべて終了します。"),
            QStringLiteral("If you did not create this account, do not confirm it. Use \"Forgot password\" in Quibly "
                           "instead: a new password makes the account at this address yours and signs out every "
                           "other device."),
            QStringLiteral("如果此账户不是您创建的，请不要确认。请在 Quibly 中使用“忘记密码”重新设置密码：此地址的"
                           "账户将归您所有，其他设备上的登录都会结束。")),
        "info");
    const QString passwordLabel
        = pickText(language, QStringLiteral("パスワード"), QStringLiteral("Password"), QStringLiteral("密码"));
    const QString submit = pickText(language, QStringLiteral("メールアドレスを確認"),
        QStringLiteral("Confirm e-mail address"), QStringLiteral("确认邮箱地址"));
    // The token is escaped because it sits inside a quoted attribute, where a bare quote would end
    // the value early. The password field has to be filled in before a browser submits, so opening
    // the link does not by itself post anything.
    content += QStringLiteral("<form method=\"post\" action=\"") + cloud::wire::WirePaths::verifyPage
        + QStringLiteral("\"><input type=\"hidden\" name=\"token\" value=\"") + token.toHtmlEscaped()
        + QStringLiteral("\"><input type=\"hidden\" name=\"lang\" value=\"") + languageCode(language)
        + QStringLiteral("\">") + LinkPage::usernameField(language, email) + QStringLiteral("<p><label>")
        + passwordLabel.toHtmlEscaped()
        + QStringLiteral("<br><input type=\"password\" name=\"password\" required "
                         "autocomplete=\"current-password\"></label></p><p><button type=\"submit\">")
        + submit.toHtmlEscaped() + QStringLiteral("</button></p></form>");
    // The first view is a 200; showing the form again after a problem is a 400, although the page
    // is otherwise usable.
    return page(language, problem == Problem::none ? 200 : 400, content);
}

ApiResponse verified(AppLanguage language)
{
    return page(language, 200,
        paragraph(
            pickText(language, QStringLiteral("メールアドレスを確認しました。Quibly に戻って招待を承諾できます。"),
                QStringLiteral("Your e-mail address is confirmed. Go back to Quibly to accept the invitation."),
                QStringLiteral("邮箱地址已确认。请返回 Quibly 接受邀请。")),
            "done"));
}

// Tests the two problems that have their own page and lets whatever remains fall through to the
// last one.
ApiResponse refused(AppLanguage language, Problem problem)
{
    // A 503 marks the condition as temporary, in line with the advice to try again.
    if (problem == Problem::busy)
        return page(language, 503,
            paragraph(pickText(language,
                          QStringLiteral("サーバーが混み合っています。しばらくしてからもう一度お試しください。"),
                          QStringLiteral("The server is busy. Try again in a moment."),
                          QStringLiteral("服务器繁忙，请稍后再试。")),
                "error"));
    if (problem == Problem::notAvailable)
        return page(language, 404,
            paragraph(pickText(language, QStringLiteral("このサーバーは確認メールを送りません。"),
                          QStringLiteral("This server sends no confirmation e-mails."),
                          QStringLiteral("此服务器不发送确认邮件。")),
                "error"));
    // Invalid, used and expired links share one text and status, so the page does not tell which
    // of them applied. A Problem value added later would also land here unless it gets its own
    // branch above.
    return page(language, 400,
        paragraph(pickText(language,
                      QStringLiteral("このリンクは無効か、使用済みか、期限切れです。Quibly "
                                     "で招待を承諾しようとすると、新しい確認メールが送られます。"),
                      QStringLiteral("This link is not valid, was already used or has expired. Accepting an "
                                     "invitation in Quibly sends a new one."),
                      QStringLiteral("此链接无效、已使用或已过期。在 Quibly 中接受邀请时会发送新的确认邮件。")),
            "error"));
}

} // namespace server::VerifyPage
