/*
 * Builds the pages by joining strings: paragraph and usernameField return escaped fragments, which
 * a caller can put together as the content that page wraps in a complete document.
 */
#include "server/http/LinkPage.h"

namespace server::LinkPage {

ApiResponse page(AppLanguage language, const QString& title, int status, const QString& content)
{
    ApiResponse response;
    response.status = status;
    response.contentType = QStringLiteral("text/html; charset=utf-8");
    response.body = (QStringLiteral("<!DOCTYPE html>\n<html lang=\"") + languageCode(language)
        + QStringLiteral("\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
                         "content=\"width=device-width\"><title>")
        + title.toHtmlEscaped() + QStringLiteral("</title></head><body><h1>") + title.toHtmlEscaped()
        + QStringLiteral("</h1>") + content + QStringLiteral("</body></html>\n"))
                        .toUtf8();
    return response;
}

QString paragraph(const QString& text, const char* cssClass)
{
    // arg() fills in the class before the text is appended, so a "%1" within the text stays as it
    // is. The class itself is not escaped.
    return QStringLiteral("<p class=\"%1\">").arg(QLatin1String(cssClass)) + text.toHtmlEscaped()
        + QStringLiteral("</p>");
}

QString usernameField(AppLanguage language, const QString& email)
{
    const QString label = pickText(
        language, QStringLiteral("メールアドレス"), QStringLiteral("E-mail address"), QStringLiteral("邮箱地址"));
    // toHtmlEscaped() also covers double quotes, so the address cannot end the value attribute
    // early.
    return QStringLiteral("<p><label>") + label.toHtmlEscaped()
        + QStringLiteral("<br><input type=\"email\" name=\"username\" autocomplete=\"username\" value=\"")
        + email.toHtmlEscaped() + QStringLiteral("\" readonly></label></p>");
}

} // namespace server::LinkPage
