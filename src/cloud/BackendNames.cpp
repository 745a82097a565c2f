#include "cloud/BackendNames.h"

#include <QRegularExpression>

namespace cloud::BackendNames {

QString teamLogoPath(const QString& teamId)
{
    return QStringLiteral("team_logos/") + teamId + QStringLiteral(".jpg");
}

bool isRecordId(const QString& id)
{
    // Anchored as a whole: "$" would also match before a final line break.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}")));
    return pattern.match(id).hasMatch();
}

} // namespace cloud::BackendNames
