#pragma once

#include "cloud/DocumentSnapshot.h"
#include "cloud/Query.h"
#include "cloud/local/Actor.h"
#include "cloud/local/DocumentChange.h"

#include <QDateTime>
#include <QHash>

namespace cloud::local {

class DocumentStore;

// What an access rule sees: the acting account, the time, and the documents before and after
// the writes being judged (no writes for a read). Reads go to the store inside the open
// transaction, so "current" is the state after the whole batch, before it commits.
class RuleContext final {
public:
    RuleContext(DocumentStore& store, Actor actor, QDateTime now, const QList<DocumentChange>& changes = {});

    const Actor& actor() const { return m_actor; }
    // The acting account's uid; empty when nobody is signed in.
    QString uid() const { return m_actor.uid.value_or(QString()); }
    const QDateTime& now() const { return m_now; }

    // The document as it stands now: after the writes being judged.
    std::optional<ValueMap> current(const QString& collection, const QString& id) const;
    // The document as it stood before the writes being judged.
    std::optional<ValueMap> previous(const QString& collection, const QString& id) const;
    // One net change (first state before, last state after) per document the writes touched.
    const QList<DocumentChange>& changes() const { return m_changes; }
    QList<DocumentSnapshot> query(const Query& query) const;

private:
    const DocumentChange* changeOf(const QString& collection, const QString& id) const;
    // A document the writes did not touch, read from the store once.
    const std::optional<ValueMap>& stored(const QString& collection, const QString& id) const;

    DocumentStore& m_store;
    Actor m_actor;
    QDateTime m_now;
    QList<DocumentChange> m_changes;
    // "collection/id" to its entry of m_changes.
    QHash<QString, qsizetype> m_index;
    mutable QHash<QString, std::optional<ValueMap>> m_stored;
};

} // namespace cloud::local
