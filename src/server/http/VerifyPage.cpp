#include "server/http/VerifyPage.h"

#include "cloud/wire/WirePaths.h"
#include "server/http/LinkPage.h"

namespace server::VerifyPage {

namespace {

using LinkPage::paragraph;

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

ApiResponse form(AppLanguage language, const QString& token)
{
    const QString explanation
        = pickText(language, QStringLiteral("ボタンを押すと、このメールアドレスの確認が完了します。"),
            QStringLiteral("Press the button to confirm this e-mail address."),
            QStringLiteral("点击按钮即可完成邮箱地址确认。"));
    const QString submit = pickText(language, QStringLiteral("メールアドレスを確認"),
        QStringLiteral("Confirm e-mail address"), QStringLiteral("确认邮箱地址"));
    return page(language, 200,
        paragraph(explanation, "info") + QStringLiteral("<form method=\"post\" action=\"")
            + cloud::wire::WirePaths::verifyPage + QStringLiteral("\"><input type=\"hidden\" name=\"token\" value=\"")
            + token.toHtmlEscaped() + QStringLiteral("\"><input type=\"hidden\" name=\"lang\" value=\"")
            + languageCode(language) + QStringLiteral("\"><p><button type=\"submit\">") + submit.toHtmlEscaped()
            + QStringLiteral("</button></p></form>"));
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

ApiResponse refused(AppLanguage language, Problem problem)
{
    if (problem == Problem::notAvailable)
        return page(language, 404,
            paragraph(pickText(language, QStringLiteral("このサーバーは確認メールを送りません。"),
                          QStringLiteral("This server sends no confirmation e-mails."),
                          QStringLiteral("此服务器不发送确认邮件。")),
                "error"));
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
