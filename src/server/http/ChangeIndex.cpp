/*
 * Keeps two maps in step: from a key to the connections entered under it, and from a connection to
 * its keys. assign and remove update both, while interested looks up the keys a change touches and
 * merges the connections found. The lookups there must match the keys keysOf makes, and both must
 * agree with ChangeInterest::covers, or a listener misses changes.
 */
#include "server/http/ChangeIndex.h"

#include "common/AppConstants.h"

#include <QHash>

#include <algorithm>

namespace server {

std::size_t ChangeIndex::KeyHash::operator()(const Key& key) const noexcept
{
    return qHashMulti(0, int(key.kind), key.collection, key.id);
}

std::vector<ChangeIndex::Key> ChangeIndex::keysOf(const std::vector<ChangeInterest>& interests)
{
    std::vector<Key> keys;
    for (const ChangeInterest& interest : interests) {
        // An interest in document d of collection c, decided by team t, gives { document, c, d }
        // and { team, {}, t }. While a read runs, the reading key takes the place of the team key,
        // as it matches a change to any team already.
        if (interest.documentId.isEmpty())
            keys.push_back({ Kind::collection, interest.collection, {} });
        else
            keys.push_back({ Kind::document, interest.collection, interest.documentId });
        if (interest.reading)
            keys.push_back({ Kind::reading, {}, {} });
        else if (!interest.decidingTeam.isEmpty())
            keys.push_back({ Kind::team, {}, interest.decidingTeam });
    }
    // Subscriptions of one connection often share a key (every read running, one team):
    // each key holds the connection once.
    std::vector<Key> unique;
    unique.reserve(keys.size());
    for (Key& key : keys) {
        if (std::find(unique.begin(), unique.end(), key) == unique.end())
            unique.push_back(std::move(key));
    }
    return unique;
}

void ChangeIndex::assign(int handle, const std::vector<ChangeInterest>& interests)
{
    std::vector<Key> keys = keysOf(interests);
    // Each interest gives at least one key, so no keys means no interests: the connection leaves
    // both maps and connectionCount stops counting it.
    if (keys.empty())
        return remove(handle);
    auto [it, added] = m_keysByHandle.try_emplace(handle);
    std::vector<Key>& old = it->second;
    // Only the difference: a read starting or ending changes one key of many.
    for (const Key& key : old) {
        if (std::find(keys.begin(), keys.end(), key) == keys.end())
            drop(key, handle);
    }
    for (const Key& key : keys) {
        if (std::find(old.begin(), old.end(), key) == old.end())
            add(key, handle);
    }
    // Must come last: both loops above compare the old keys with the new ones.
    old = std::move(keys);
}

void ChangeIndex::remove(int handle)
{
    const auto it = m_keysByHandle.find(handle);
    if (it == m_keysByHandle.end())
        return;
    for (const Key& key : it->second)
        drop(key, handle);
    m_keysByHandle.erase(it);
}

void ChangeIndex::add(const Key& key, int handle)
{
    m_handlesByKey[key].insert(handle);
}

void ChangeIndex::drop(const Key& key, int handle)
{
    const auto it = m_handlesByKey.find(key);
    if (it == m_handlesByKey.end())
        return;
    it->second.erase(handle);
    // An empty entry would stay for every document ever listened to.
    if (it->second.empty())
        m_handlesByKey.erase(it);
}

void ChangeIndex::collect(const Key& key, std::vector<int>& into) const
{
    const auto it = m_handlesByKey.find(key);
    if (it != m_handlesByKey.end())
        into.insert(into.end(), it->second.begin(), it->second.end());
}

std::vector<int> ChangeIndex::interested(const QList<DocumentKey>& keys) const
{
    std::vector<int> handles;
    for (const DocumentKey& key : keys) {
        // Every connection is in the result now, so no later key could add one and the loop ends.
        if (key.collection.isEmpty()) {
            handles.clear();
            handles.reserve(m_keysByHandle.size());
            for (const auto& [handle, entered] : m_keysByHandle)
                handles.push_back(handle);
            break;
        }
        collect({ Kind::document, key.collection, key.id }, handles);
        collect({ Kind::collection, key.collection, {} }, handles);
        if (key.collection == AppConstants::FirestoreCollection::teams) {
            collect({ Kind::team, {}, key.id }, handles);
            collect({ Kind::reading, {}, {} }, handles);
        }
    }
    // One connection can match through several keys, such as a document and its collection. unique
    // removes only equal neighbours, hence the sort: 4, 2, 4 becomes 2, 4, 4 and then 2, 4.
    std::sort(handles.begin(), handles.end());
    handles.erase(std::unique(handles.begin(), handles.end()), handles.end());
    return handles;
}

std::size_t ChangeIndex::entryCount() const
{
    return m_handlesByKey.size();
}

} // namespace server
