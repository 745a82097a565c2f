#include "cloud/local/FeedbackRules.h"

#include "cloud/local/RuleFields.h"

namespace cloud::local::FeedbackRules {

bool mayWrite(const RuleContext& context, const DocumentChange& change)
{
    return !change.before && change.after && RuleFields::text(change.after, QStringLiteral("userId")) == context.uid();
}

} // namespace cloud::local::FeedbackRules
