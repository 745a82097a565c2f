#pragma once

#include "cloud/FieldValue.h"

namespace cloud {

// One write of a batch (or of a single call).
struct WriteOperation {
    enum class Kind { set, update, remove };
    Kind kind = Kind::set;
    QString collection;
    QString id;
    ValueMap data; // set
    FieldUpdates updates; // update
};

// Writes committed all or nothing by Database::commit, applied in the order added.
class WriteBatch {
public:
    WriteBatch& set(QString collection, QString id, ValueMap data)
    {
        m_operations.append({ WriteOperation::Kind::set, std::move(collection), std::move(id), std::move(data), {} });
        return *this;
    }
    WriteBatch& update(QString collection, QString id, FieldUpdates updates)
    {
        m_operations.append(
            { WriteOperation::Kind::update, std::move(collection), std::move(id), {}, std::move(updates) });
        return *this;
    }
    WriteBatch& remove(QString collection, QString id)
    {
        m_operations.append({ WriteOperation::Kind::remove, std::move(collection), std::move(id), {}, {} });
        return *this;
    }

    const QList<WriteOperation>& operations() const { return m_operations; }
    bool isEmpty() const { return m_operations.isEmpty(); }

    // The caller's own idempotency key (wire::IdempotencyKey::isWellFormed), for a batch it may
    // send again later, even from another run of the app: a server that applied it once answers
    // a repeat with the same key and the same writes without applying it again. Empty: the
    // client makes one per call. An in-process backend, which cannot lose an answer, ignores it.
    WriteBatch& setIdempotencyKey(QString key)
    {
        m_idempotencyKey = std::move(key);
        return *this;
    }
    const QString& idempotencyKey() const { return m_idempotencyKey; }

private:
    QList<WriteOperation> m_operations;
    QString m_idempotencyKey;
};

} // namespace cloud
