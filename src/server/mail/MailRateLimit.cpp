/*
 * Gives each kind of limit its hourly number and words the refusal that quotes the same number.
 */
#include "server/mail/MailRateLimit.h"

int MailRateLimit::limitOf(Kind kind) const
{
    switch (kind) {
    case Kind::team:
        return perTeamPerHour;
    case Kind::account:
        return perAccountPerHour;
    case Kind::recipient:
        return perRecipientPerHour;
    }
    // Reached only by a value outside the enum; 0 makes allows() refuse one message or more.
    return 0;
}

cloud::CloudError MailRateLimit::refusal(Kind kind) const
{
    const QString who = kind == Kind::team ? QStringLiteral("This team has sent")
        : kind == Kind::account            ? QStringLiteral("This account has sent")
                                           : QStringLiteral("This address has been sent");
    return cloud::CloudError::database(cloud::CloudError::resourceExhausted,
        QStringLiteral("%1 the most e-mails allowed in one hour (%2). Try again later.").arg(who).arg(limitOf(kind)));
}
