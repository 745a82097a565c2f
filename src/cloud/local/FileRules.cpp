/*
 * Takes the team id out of a logo's path and decides by the caller's place in that team's current
 * document.
 */
#include "cloud/local/FileRules.h"

#include "cloud/local/RuleFields.h"
#include "common/AppConstants.h"

#include <QRegularExpression>

namespace cloud::local::FileRules {

bool mayUse(const RuleContext& context, const QString& path, FileAccess access)
{
    // The id is one path segment: "team_logos/t1.jpg" captures "t1", while "team_logos/a/b.jpg"
    // does not match.
    static const QRegularExpression logo(
        QRegularExpression::anchoredPattern(QStringLiteral("team_logos/([^/]+)\\.jpg")));
    const QRegularExpressionMatch match = logo.match(path);
    if (!match.hasMatch())
        return false;
    const std::optional<ValueMap> team = context.current(AppConstants::FirestoreCollection::teams, match.captured(1));
    return access == FileAccess::read ? RuleFields::isMember(team, context.uid())
                                      : RuleFields::isAdmin(team, context.uid());
}

} // namespace cloud::local::FileRules
