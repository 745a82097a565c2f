#pragma once

#include "cloud/Value.h"
#include "common/AppLanguage.h"

#include <QString>

// The e-mail that asks to confirm an account's address, in the account's language: the link to
// the server's verification page, valid for one hour and once.
namespace VerificationMail {

QString subject(AppLanguage language);
QString textBody(AppLanguage language, const QString& link);
// The link is escaped.
QString htmlBody(AppLanguage language, const QString& link);

} // namespace VerificationMail

// The "mail" document: "to" and a "message" map of exactly "subject", "html" and "text".
cloud::ValueMap makeVerificationMail(const QString& toEmail, AppLanguage language, const QString& link);
