#include "server/http/ChangeInterest.h"

#include "common/AppConstants.h"

namespace server {

bool ChangeInterest::covers(const DocumentKey& key) const
{
    // An empty collection: changes were missed, anything may be different.
    if (key.collection.isEmpty())
        return true;
    if (key.collection == collection && (documentId.isEmpty() || key.id == documentId))
        return true;
    return key.collection == AppConstants::FirestoreCollection::teams
        && (reading || (!decidingTeam.isEmpty() && decidingTeam == key.id));
}

} // namespace server
