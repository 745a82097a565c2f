#include "server/http/ChangeInterest.h"

#include "common/AppConstants.h"

#include <algorithm>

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

void InterestSet::assign(std::vector<ChangeInterest> interests)
{
    std::lock_guard lock(m_mutex);
    m_interests = std::move(interests);
}

bool InterestSet::coversAny(const QList<DocumentKey>& keys) const
{
    std::lock_guard lock(m_mutex);
    return std::any_of(keys.begin(), keys.end(), [this](const DocumentKey& key) {
        return std::any_of(m_interests.begin(), m_interests.end(),
            [&key](const ChangeInterest& interest) { return interest.covers(key); });
    });
}

} // namespace server
