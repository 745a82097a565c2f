/*
 * Accepts a write only when it creates a document whose userId is the caller; updates and deletes
 * are refused.
 */
#include "cloud/local/FeedbackRules.h"

#include "cloud/DocumentFields.h"
#include "cloud/local/RuleFields.h"

namespace cloud::local::FeedbackRules {

bool mayWrite(const RuleContext& context, const DocumentChange& change)
{
    return !change.before && change.after
        && RuleFields::text(change.after, DocumentFields::Feedback::userId) == context.uid();
}

} // namespace cloud::local::FeedbackRules
