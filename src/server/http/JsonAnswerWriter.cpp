/*
 * Assembles the JSON text of document answers by appending pieces in order. Both static entry
 * points estimate the size, create a short-lived writer and put the outer wrapper around what
 * snapshot() writes for one document. Names and ids are escaped here, while field data goes from
 * its stored text through DocumentWireJson.
 */
#include "server/http/JsonAnswerWriter.h"

#include "server/store/DocumentWireJson.h"

namespace server {

namespace {

// The snapshot's own members and the tags the wire form wraps around each value: a guess that
// spares most answers a second allocation, not a bound.
constexpr qsizetype snapshotOverhead = 64;

QByteArray jsonString(const QString& text)
{
    QByteArray json;
    DocumentWireJson::appendString(text.toUtf8(), json);
    return json;
}

} // namespace

JsonAnswerWriter::JsonAnswerWriter(qsizetype reserve)
{
    m_out.reserve(reserve);
}

QByteArray JsonAnswerWriter::documents(
    const QString& collection, const QList<PgDocumentStore::StoredDocument>& documents)
{
    const QByteArray collectionJson = jsonString(collection);
    // One document of 100 bytes with a 20-byte id in collection "notes" (7 bytes once quoted)
    // reserves 32 + 240 + 71 = 343 bytes.
    qsizetype stored = 0;
    for (const PgDocumentStore::StoredDocument& document : documents)
        stored += document.json.size() + document.id.size();
    // A stored value gains a tag of 10 to 15 bytes on the wire.
    JsonAnswerWriter writer(32 + stored * 2 + documents.size() * (snapshotOverhead + collectionJson.size()));
    writer.m_out.append(R"({"documents":[)");
    for (qsizetype i = 0; i < documents.size(); ++i) {
        if (i > 0)
            writer.m_out.append(',');
        writer.snapshot(collectionJson, documents[i].id, &documents[i].json);
    }
    writer.m_out.append("]}");
    // A member is not moved implicitly on return, hence the std::move.
    return std::move(writer.m_out);
}

QByteArray JsonAnswerWriter::document(
    const QString& collection, const QString& id, const std::optional<QByteArray>& stored)
{
    const QByteArray collectionJson = jsonString(collection);
    JsonAnswerWriter writer(
        32 + snapshotOverhead + collectionJson.size() + id.size() + (stored ? stored->size() * 2 : 0));
    writer.m_out.append(R"({"document":)");
    writer.snapshot(collectionJson, id, stored ? &*stored : nullptr);
    writer.m_out.append('}');
    return std::move(writer.m_out);
}

// `collectionJson` must arrive already quoted and escaped, `id` raw; a null `stored` means the
// document does not exist.
void JsonAnswerWriter::snapshot(const QByteArray& collectionJson, const QString& id, const QByteArray* stored)
{
    m_out.append(R"({"collection":)");
    m_out.append(collectionJson);
    m_out.append(R"(,"id":)");
    DocumentWireJson::appendString(id.toUtf8(), m_out);
    // The first form stops after the colon because appendFields supplies the whole data object; a
    // missing document gets its empty one here.
    m_out.append(stored ? R"(,"exists":true,"data":)" : R"(,"exists":false,"data":{})");
    if (stored)
        DocumentWireJson::appendFields(*stored, m_out);
    m_out.append('}');
}

} // namespace server
