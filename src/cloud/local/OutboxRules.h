#pragma once

#include "cloud/local/RuleContext.h"

namespace cloud::local::OutboxRules {

// mail/{id}, the outgoing mail queue: nobody reads it; a client may only queue a mail to the
// address of a pending, unexpired invitation of its own team.
bool mayWrite(const RuleContext& context, const DocumentChange& change);

} // namespace cloud::local::OutboxRules
