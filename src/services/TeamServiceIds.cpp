/*
 * Offers the id check in two forms: a yes-or-no test for callers that recover by themselves, and a
 * throwing one for callers that must stop.
 */
#include "services/TeamServiceIds.h"

#include "cloud/BackendNames.h"
#include "cloud/CloudError.h"

namespace TeamServiceIds {

bool isUuid(const QString& id)
{
    return cloud::BackendNames::isRecordId(id);
}

void requireUuid(const QString& id, const char* what)
{
    if (!isUuid(id))
        throw cloud::CloudError::database(
            cloud::CloudError::invalidArgument, QStringLiteral("The %1 is not a valid id.").arg(QLatin1String(what)));
}

} // namespace TeamServiceIds
