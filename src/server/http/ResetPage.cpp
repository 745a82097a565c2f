/*
 * Builds the HTML answers of the password reset page in the reader's language. form() shows the
 * account and the two password fields, with an error above them after a failed try; changed() and
 * refused() give a single message and no form. All three pass their content through page(), which
 * adds the shared title and the status. Nothing is stored between calls: what the next post needs
 * travels in the form itself.
 */
#include "server/http/ResetPage.h"

#include "cloud/wire/WirePaths.h"
#include "server/http/LinkPage.h"

namespace server::ResetPage {

namespace {

using LinkPage::paragraph;

QString title(AppLanguage language)
{
    return pickText(language, QStringLiteral("Quibly のパスワード再設定"), QStringLiteral("Reset your Quibly password"),
        QStringLiteral("重置 Quibly 密码"));
}

QString problemText(AppLanguage language, Problem problem)
{
    // There is no default case, so a compiler that warns about unhandled enumerators can point
    // here when a Problem is added. The return after the switch covers values outside the enum.
    switch (problem) {
    case Problem::none:
        return {};
    case Problem::mismatch:
        return pickText(language, QStringLiteral("2 つのパスワードが一致しません。"),
            QStringLiteral("The two passwords are not the same."), QStringLiteral("两次输入的密码不一致。"));
    case Problem::tooShort:
        return pickText(language, QStringLiteral("パスワードは 6 文字以上にしてください。"),
            QStringLiteral("The password must be 6 characters long or more."),
            QStringLiteral("密码至少需要 6 个字符。"));
    case Problem::badLink:
        return pickText(language,
            QStringLiteral(
                "このリンクは無効か、使用済みか、期限切れです。Quibly からもう一度再設定を依頼してください。"),
            QStringLiteral("This link is not valid, was already used or has expired. Ask for a new one in Quibly."),
            QStringLiteral("此链接无效、已使用或已过期。请在 Quibly 中重新申请。"));
    case Problem::notAvailable:
        return pickText(language, QStringLiteral("このサーバーはパスワード再設定のメールを送りません。"),
            QStringLiteral("This server sends no password reset e-mails."),
            QStringLiteral("此服务器不发送密码重置邮件。"));
    case Problem::busy:
        return pickText(language,
            QStringLiteral("サーバーが混み合っています。しばらくしてからもう一度お試しください。"),
            QStringLiteral("The server is busy. Try again in a moment."), QStringLiteral("服务器繁忙，请稍后再试。"));
    }
    return {};
}

ApiResponse page(AppLanguage language, int status, const QString& content)
{
    return LinkPage::page(language, title(language), status, content);
}

} // namespace

ApiResponse form(AppLanguage language, const QString& token, const QString& email, Problem problem)
{
    QString content;
    // After a failed try the same form comes back below the message, with the token and account
    // filled in again. The password fields carry no value, so both have to be typed anew.
    if (problem != Problem::none)
        content += paragraph(problemText(language, problem), "error");
    // The e-mail is escaped before the tags go around it, and the sentence below is escaped before
    // .arg() puts this piece in. Escaping after the insertion would show the <strong> tags as
    // text; leaving out the escape here would let markup in the address reach the page.
    const QString address = QStringLiteral("<strong>") + email.toHtmlEscaped() + QStringLiteral("</strong>");
    content += QStringLiteral("<p class=\"info\">")
        + pickText(language, QStringLiteral("Quibly アカウント %1 の新しいパスワードを設定します。"),
            QStringLiteral("This sets a new password for the Quibly account %1."),
            QStringLiteral("将为 Quibly 账户 %1 设置新密码。"))
              .toHtmlEscaped()
              .arg(address)
        + QStringLiteral("</p>");
    const QString newLabel = pickText(
        language, QStringLiteral("新しいパスワード"), QStringLiteral("New password"), QStringLiteral("新密码"));
    const QString againLabel = pickText(language, QStringLiteral("新しいパスワード (確認)"),
        QStringLiteral("New password again"), QStringLiteral("再次输入新密码"));
    const QString submit = pickText(
        language, QStringLiteral("パスワードを変更"), QStringLiteral("Change password"), QStringLiteral("更改密码"));
    // Both hidden values sit inside double quotes; toHtmlEscaped() also turns quotes into
    // entities, so a token cannot end its attribute early. The language code goes along with the
    // post, next to the token. minlength matches the 6 characters named in the tooShort text, but
    // it is only the browser's check: a post made without this form skips it.
    content += QStringLiteral("<form method=\"post\" action=\"") + cloud::wire::WirePaths::resetPage
        + QStringLiteral("\"><input type=\"hidden\" name=\"token\" value=\"") + token.toHtmlEscaped()
        + QStringLiteral("\"><input type=\"hidden\" name=\"lang\" value=\"") + languageCode(language)
        + QStringLiteral("\">") + LinkPage::usernameField(language, email) + QStringLiteral("<p><label>")
        + newLabel.toHtmlEscaped()
        + QStringLiteral("<br><input type=\"password\" name=\"password\" minlength=\"6\" required "
                         "autocomplete=\"new-password\"></label></p><p><label>")
        + againLabel.toHtmlEscaped()
        + QStringLiteral("<br><input type=\"password\" name=\"confirm\" minlength=\"6\" required "
                         "autocomplete=\"new-password\"></label></p><p><button type=\"submit\">")
        + submit.toHtmlEscaped() + QStringLiteral("</button></p></form>");
    // Showing the form for the first time is a 200; showing it again with a problem is a 400,
    // since the post before it was not accepted.
    return page(language, problem == Problem::none ? 200 : 400, content);
}

ApiResponse changed(AppLanguage language)
{
    return page(language, 200,
        paragraph(pickText(language,
                      QStringLiteral("パスワードを変更しました。Quibly で新しいパスワードでサインインしてください。"),
                      QStringLiteral("Your password was changed. Sign in to Quibly with the new password."),
                      QStringLiteral("密码已更改。请在 Quibly 中使用新密码登录。")),
            "done"));
}

ApiResponse refused(AppLanguage language, Problem problem)
{
    // 404 for a server without reset mails, 503 for a busy one, and 400 for every other problem,
    // such as a bad link.
    const int status = problem == Problem::notAvailable ? 404 : problem == Problem::busy ? 503 : 400;
    return page(language, status, paragraph(problemText(language, problem), "error"));
}

} // namespace server::ResetPage
