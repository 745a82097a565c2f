#pragma once

#include "cloud/local/RuleContext.h"

namespace cloud::local::OutboxRules {

// mail/{id}, the outgoing mail queue: nobody reads it. A client may queue only the e-mail of an
// invitation: stored under the id of a pending, unexpired invitation of its own team that the
// same batch creates, to that invitation's address, with no other keys than "to" and "message".
// A server sends what it composes itself from the invitation, never the client's message.
bool mayWrite(const RuleContext& context, const DocumentChange& change);

} // namespace cloud::local::OutboxRules
