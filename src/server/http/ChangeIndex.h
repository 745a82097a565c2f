#pragma once

#include "server/http/ChangeInterest.h"

#include <QList>
#include <QString>

#include <cstddef>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace server {

// Which listener connections a change concerns, found from the change's key: a write costs the
// connections that listen to what it changed, not every connection of the instance. Keys are
// those of ChangeInterest::covers: a document, a query's collection, the team that decided a
// read, and any team while a read runs. Not thread-safe: its owner guards it.
class ChangeIndex final {
public:
    // Replaces what the connection `handle` listens to.
    void assign(int handle, const std::vector<ChangeInterest>& interests);
    void remove(int handle);
    // The connections one of `keys` concerns, each once and in order; a key with no collection (changes
    // were missed) concerns every connection known to the index.
    std::vector<int> interested(const QList<DocumentKey>& keys) const;
    // Index entries (keys with at least one connection) and connections listening to anything.
    std::size_t entryCount() const;
    std::size_t connectionCount() const { return m_keysByHandle.size(); }

private:
    enum class Kind : unsigned char { document, collection, team, reading };
    struct Key {
        Kind kind;
        QString collection;
        QString id;
        bool operator==(const Key& other) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const noexcept;
    };
    using Handles = std::unordered_set<int>;

    static std::vector<Key> keysOf(const std::vector<ChangeInterest>& interests);
    void add(const Key& key, int handle);
    void drop(const Key& key, int handle);
    void collect(const Key& key, std::vector<int>& into) const;

    std::unordered_map<Key, Handles, KeyHash> m_handlesByKey;
    // What each connection is entered under, so that replacing or removing it touches only those.
    std::unordered_map<int, std::vector<Key>> m_keysByHandle;
};

} // namespace server
