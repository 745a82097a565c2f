#include "services/TeamServiceIds.h"

#include "cloud/CloudError.h"

#include <QRegularExpression>

namespace TeamServiceIds {

bool isUuid(const QString& id)
{
    // Anchored as a whole: "$" would also match before a final line break.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}")));
    return pattern.match(id).hasMatch();
}

void requireUuid(const QString& id, const char* what)
{
    if (!isUuid(id))
        throw cloud::CloudError::database(cloud::CloudError::invalidArgument,
                                          QStringLiteral("The %1 is not a valid id.").arg(QLatin1String(what)));
}

} // namespace TeamServiceIds
