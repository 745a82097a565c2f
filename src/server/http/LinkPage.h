#pragma once

#include "common/AppLanguage.h"
#include "server/http/ApiTypes.h"

#include <QString>

namespace server {

// The frame of the small HTML pages a mailed link opens (the address check, the password
// reset), so both look and behave alike.
namespace LinkPage {

// A complete page in `language` with `title` as its title and heading (escaped here) above
// `content`, which the caller has escaped already.
ApiResponse page(AppLanguage language, const QString& title, int status, const QString& content);
// One paragraph of `text`, escaped, with `cssClass` telling information, success and error apart.
QString paragraph(const QString& text, const char* cssClass);
// The account's address as a read-only field of a form, shown above its password fields, so that
// a browser's password manager knows which account the password belongs to. The server never
// reads it back: the link's token decides the account.
QString usernameField(AppLanguage language, const QString& email);

} // namespace LinkPage

} // namespace server
