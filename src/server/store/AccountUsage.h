#pragma once

#include <QString>

#include <cstdint>

namespace server {

// What one account's documents of a collection that it alone creates ("feedbacks", named by
// their owner field) hold, asked inside the write transaction that creates some, after its
// writes: judged there, a bound on them holds however many batches of the account run at once.
// Not thread-safe: one per lane.
class AccountUsage {
public:
    struct Usage {
        // Documents created in the last 24 hours (such documents are never changed after).
        int recent = 0;
        // Their stored size, all of them.
        std::int64_t bytes = 0;
    };

    virtual ~AccountUsage() = default;

    // The owner's documents of the collection, the `created` ones of the open transaction
    // included. Another transaction that asks for the same owner waits here until this one has
    // ended, and then counts what it committed; other owners do not wait.
    virtual Usage lockedUsage(const QString& collection, const QString& ownerField, const QString& owner, int created)
        = 0;
    // The open transaction that asked lockedUsage() goes on to commit its `created` documents.
    virtual void keep(const QString& collection, const QString& owner, int created)
    {
        (void)collection;
        (void)owner;
        (void)created;
    }
};

} // namespace server
