#pragma once

#include "cloud/local/RuleContext.h"

namespace cloud::local::FeedbackRules {

// feedbacks/{id}: created by the account it names, then never read or changed by a client.
bool mayWrite(const RuleContext& context, const DocumentChange& change);

} // namespace cloud::local::FeedbackRules
