#pragma once

#include "cloud/local/RuleContext.h"

namespace cloud::local::UserRules {

// users/{uid}: read by the owner and by the members of the owner's team.
bool mayRead(const RuleContext& context, const QString& uid, const std::optional<ValueMap>& user);
// Created by the owner only, with "email" the address of the owner's account (or an empty
// text); written by the owner, except that "teamId" may only name a team that lists the owner after
// the batch; the administrators of the owner's team may change only its membership fields
// (remove, promote, demote). Never deleted by a client.
bool mayWrite(const RuleContext& context, const DocumentChange& change);

} // namespace cloud::local::UserRules
