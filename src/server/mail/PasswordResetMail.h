#pragma once

#include "cloud/Value.h"
#include "common/AppLanguage.h"

#include <QString>

// The password reset e-mail, in the language the request came with: the link to the server's
// reset page, valid for one hour and once.
namespace PasswordResetMail {

QString subject(AppLanguage language);
QString textBody(AppLanguage language, const QString& link);
// The link is escaped.
QString htmlBody(AppLanguage language, const QString& link);

} // namespace PasswordResetMail

// The "mail" document: "to" and a "message" map of exactly "subject", "html" and "text".
cloud::ValueMap makePasswordResetMail(const QString& toEmail, AppLanguage language, const QString& link);
