#include "server/mail/MailRateLimit.h"

cloud::CloudError MailRateLimit::refusal(int perTeamPerHour)
{
    return cloud::CloudError::database(cloud::CloudError::resourceExhausted,
        QStringLiteral("This team has sent the most e-mails allowed in one hour (%1). Try again later.")
            .arg(perTeamPerHour));
}
