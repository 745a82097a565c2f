#pragma once

#include "cloud/Value.h"

namespace cloud {

// A document as read: a missing document has exists == false and no data.
struct DocumentSnapshot {
    QString collection;
    QString id;
    bool exists = false;
    ValueMap data;

    const Value* field(const QString& key) const
    {
        auto it = data.constFind(key);
        return it == data.constEnd() ? nullptr : &it.value();
    }
    bool operator==(const DocumentSnapshot& other) const = default;
};

// The documents matching a query, ordered by document id.
struct QuerySnapshot {
    QList<DocumentSnapshot> documents;
    bool operator==(const QuerySnapshot& other) const = default;
};

} // namespace cloud
