#pragma once

#include "server/store/PgDocumentStore.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace server {

// The answers that pass stored documents on ({"documents": [...]}, {"document": {...}}), written
// from the stored text (DocumentWireJson) into one buffer reserved for the whole answer: the
// client reads the same snapshots as WireJson::fromSnapshot(s) writes, without a JSON tree or
// a decoded value of any document on the way. Throws CloudError(dataLoss) for a stored text that
// is not a document.
class JsonAnswerWriter final {
public:
    // The documents of `collection`, in the order given.
    static QByteArray documents(const QString& collection, const QList<PgDocumentStore::StoredDocument>& documents);
    // `stored` absent: the snapshot of a missing document.
    static QByteArray document(const QString& collection, const QString& id, const std::optional<QByteArray>& stored);

private:
    explicit JsonAnswerWriter(qsizetype reserve);

    void snapshot(const QByteArray& collectionJson, const QString& id, const QByteArray* stored);

    QByteArray m_out;
};

} // namespace server
