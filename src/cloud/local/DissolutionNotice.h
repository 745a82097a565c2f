#pragma once

#include "cloud/Value.h"
#include "common/AppLanguage.h"

#include <QDateTime>
#include <QString>

// The notice e-mail each member of a dissolved team gets, in the member's language, written into
// "mail" by the dissolve function in the same document form as the invitation e-mail.
namespace cloud::local::DissolutionNotice {

// The member's language from the "selectedLanguage" text of their user document; Japanese when
// it is absent or unknown.
AppLanguage languageOf(const std::optional<QString>& selectedLanguage);

// The last day the team can be used: the day before `periodEnd` (the start of the next period)
// in the local calendar, written as a reader of the language expects ("2026年1月31日",
// "January 31, 2026").
QString lastUsableDay(AppLanguage language, const QDateTime& periodEnd);

QString subject(AppLanguage language, const QString& teamName);
QString textBody(AppLanguage language, const QString& teamName, const QDateTime& periodEnd);
// Every inserted value is escaped.
QString htmlBody(AppLanguage language, const QString& teamName, const QDateTime& periodEnd);

} // namespace cloud::local::DissolutionNotice

namespace cloud::local {

// The "mail" document: "to" and a "message" map of exactly "subject", "html" and "text".
cloud::ValueMap makeDissolutionNoticeMail(
    const QString& toEmail, const QString& teamName, AppLanguage language, const QDateTime& periodEnd);

} // namespace cloud::local
