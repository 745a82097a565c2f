#pragma once

#include "cloud/Value.h"
#include "common/AppLanguage.h"

#include <QString>

// The notice e-mail each member of a dissolved team gets, in the member's language, written into
// "mail" by the dissolve function in the same document form as the invitation e-mail.
namespace cloud::local::DissolutionNotice {

// The member's language from the "selectedLanguage" text of their user document; Japanese when
// it is absent or unknown.
AppLanguage languageOf(const std::optional<QString>& selectedLanguage);

QString subject(AppLanguage language, const QString& teamName);
QString textBody(AppLanguage language, const QString& teamName);
// Every inserted value is escaped.
QString htmlBody(AppLanguage language, const QString& teamName);

} // namespace cloud::local::DissolutionNotice

namespace cloud::local {

// The "mail" document: "to", a "message" map of exactly "subject", "html" and "text", and the
// "teamId" of the dissolved team. `toEmail` is the address of the member's account.
cloud::ValueMap makeDissolutionNoticeMail(
    const QString& toEmail, const QString& teamId, const QString& teamName, AppLanguage language);

} // namespace cloud::local
