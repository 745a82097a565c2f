#pragma once

#include "cloud/local/RuleContext.h"

namespace cloud::local::TeamRules {

// The longest team name a write may set (the app sets no bound of its own below it).
inline constexpr qsizetype maxNameLength = 300;

// teams/{id}: read by its members.
bool mayRead(const RuleContext& context, const QString& id, const std::optional<ValueMap>& team);
// Created by a user who is its only member and administrator; name, shared prompt, logo and the
// id lists changed by administrators (who add nobody to the members); a member may take only
// itself off the lists; an invited user may add only itself, in the batch that accepts its own
// pending, unexpired invitation; members count usage: one more in the current period, or the
// next period, once it has begun, at one. Never deleted by a client. A name longer than
// maxNameLength throws CloudError (database, invalidArgument).
bool mayWrite(const RuleContext& context, const DocumentChange& change);

} // namespace cloud::local::TeamRules
