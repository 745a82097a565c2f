#pragma once

#include "cloud/local/RuleContext.h"

namespace cloud::local::InvitationRules {

// invitations/{id}: read by the administrators of the team it names and by the account whose
// e-mail address it holds (compared by MailAddress::key: one address however it is spelled).
bool mayRead(const RuleContext& context, const QString& id, const std::optional<ValueMap>& invitation);
// Only when the filters make every result readable: the actor's own address (by its spelling,
// compared by key, or by the emailKey of its key), or a team the actor administers.
bool mayQuery(const RuleContext& context, const Query& query);
// Created pending, with an emailKey that is the key of its address or none (older apps), by an
// administrator of the team it names whose address is verified (else the
// same failedPrecondition as an unverified accept, below); afterwards only its addressee may
// move the status from pending to accepted or declined. Never deleted by a client. An accept by
// an account whose address is not verified throws CloudError (database, failedPrecondition, the
// reason BackendNames::emailNotVerifiedReason) instead of answering false: the app tells that
// apart from a plain refusal.
bool mayWrite(const RuleContext& context, const DocumentChange& change);

} // namespace cloud::local::InvitationRules
