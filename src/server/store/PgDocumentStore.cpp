/*
 * Reads and writes documents as jsonb rows through the statements the constructor prepares on the
 * shared connection. Whether a transaction is open steers the work: load() then takes the locking
 * statement through fetch(), while store() and remove() only queue theirs and return; outside one,
 * each call goes through read() or run() by itself. Since the connection sends queued writes ahead
 * of the next statement that needs an answer, a load() after a store() in the same transaction
 * sees the new data. Conversion between values and stored text is left to DocumentJson.
 */
#include "server/store/PgDocumentStore.h"

#include "cloud/CloudError.h"
#include "server/store/DocumentJson.h"
#include "server/store/PgChangeFeed.h"
#include "server/store/PgConnection.h"
#include "server/store/PgText.h"

#include <pqxx/pqxx>

#include <algorithm>

namespace server {

using cloud::CloudError;

namespace {

const QString& domain()
{
    return CloudError::databaseDomain;
}

// The statements of every read and write, parsed and planned once per connection.
constexpr const char* loadStatement = "document_load";
// Used only by load() inside a transaction; the other single-document reads take no row lock.
constexpr const char* loadLockedStatement = "document_load_locked";
constexpr const char* loadVersionedStatement = "document_load_versioned";
constexpr const char* storeStatement = "document_store";
constexpr const char* removeStatement = "document_remove";
constexpr const char* queryStatement = "document_query";

} // namespace

// Preparing must come first, as every method below runs its statement by name. The transport is
// not kept: it only shapes the SQL of the store and remove statements here, so it is fixed for the
// life of the store.
PgDocumentStore::PgDocumentStore(PgConnection& connection, FeedTransport transport)
    : m_connection(connection)
{
    m_connection.prepare(loadStatement, "SELECT data::text FROM documents WHERE collection = $1 AND id = $2");
    // Inside a write's transaction the row stays locked until commit: the read-modify-write of
    // an update cannot interleave with another instance's.
    m_connection.prepare(
        loadLockedStatement, "SELECT data::text FROM documents WHERE collection = $1 AND id = $2 FOR UPDATE");
    // Data and version come from one row in one statement, so they belong to the same write.
    m_connection.prepare(
        loadVersionedStatement, "SELECT data::text, version FROM documents WHERE collection = $1 AND id = $2");
    const bool notify = transport == FeedTransport::notify;
    // A write and its notice in one statement: one round trip. Decoded from the log, the
    // written row is the notice.
    m_connection.prepare(storeStatement,
        "WITH written AS (INSERT INTO documents (collection, id, data, version)"
        " VALUES ($1, $2, $3::jsonb, nextval('document_versions'))"
        " ON CONFLICT (collection, id) DO UPDATE"
        " SET data = excluded.data, version = excluded.version, updated_at = now()"
        " RETURNING version)"
        " SELECT "
            + (notify ? PgChangeFeed::noticeSql("$1", "$2", "version") : std::string("version")) + " FROM written");
    // The version is drawn in RETURNING, once for a deleted row. Removing a document that does not
    // exist leaves `removed` empty, so the outer SELECT yields no row and no notice goes out.
    m_connection.prepare(removeStatement,
        "WITH removed AS (DELETE FROM documents WHERE collection = $1 AND id = $2"
        " RETURNING nextval('document_versions') AS version)"
        " SELECT "
            + (notify ? PgChangeFeed::noticeSql("$1", "$2", "version")
                      : PgChangeFeed::removalSql("$1", "$2", "version"))
            + " FROM removed");
    // The operator @> tests containment: data {"a": 1, "b": 2} matches the filter {"a": 1}, but
    // not {"a": 2}.
    m_connection.prepare(
        queryStatement, "SELECT id, data::text FROM documents WHERE collection = $1 AND data @> $2::jsonb");
}

std::optional<cloud::ValueMap> PgDocumentStore::load(const QString& collection, const QString& id)
{
    // The lock is wanted only where a write may follow in the same transaction. FOR UPDATE locks
    // rows that exist, so a missing document gives nullopt and holds nothing.
    if (m_connection.inTransaction()) {
        // With BEGIN and the writes queued before it, in one round trip.
        const PgRows rows
            = m_connection.fetch(domain(), loadLockedStatement, { textParameter(collection), textParameter(id) });
        if (rows.empty())
            return std::nullopt;
        return DocumentJson::decode(rows.bytes(0, 0));
    }
    std::optional<cloud::ValueMap> data;
    m_connection.read(domain(), [&](pqxx::transaction_base& transaction) {
        const pqxx::result rows
            = transaction.exec_prepared(loadStatement, textParameter(collection), textParameter(id));
        // The work may run a second time on a fresh connection; without the reset, a document
        // found by the first run would survive a second run that finds none.
        data.reset();
        if (!rows.empty())
            data = DocumentJson::decode(bytesOf(rows[0][0]));
    });
    return data;
}

// Takes the unlocked statement even inside a transaction, unlike load(), and hands the text on
// without decoding it.
std::optional<QByteArray> PgDocumentStore::loadStored(const QString& collection, const QString& id)
{
    std::optional<QByteArray> json;
    m_connection.read(domain(), [&](pqxx::transaction_base& transaction) {
        const pqxx::result rows
            = transaction.exec_prepared(loadStatement, textParameter(collection), textParameter(id));
        json.reset();
        if (!rows.empty())
            json = bytesOf(rows[0][0]);
    });
    return json;
}

std::optional<PgDocumentStore::Versioned> PgDocumentStore::loadVersioned(const QString& collection, const QString& id)
{
    std::optional<Versioned> document;
    m_connection.read(domain(), [&](pqxx::transaction_base& transaction) {
        const pqxx::result rows
            = transaction.exec_prepared(loadVersionedStatement, textParameter(collection), textParameter(id));
        document.reset();
        if (!rows.empty())
            document = Versioned { DocumentJson::decode(bytesOf(rows[0][0])), rows[0][1].as<qint64>() };
    });
    return document;
}

void PgDocumentStore::store(const QString& collection, const QString& id, const cloud::ValueMap& data)
{
    // Encoded once, before either path, so a document that cannot be encoded fails before anything
    // is queued or sent.
    std::string json = DocumentJson::encode(data).toStdString();
    if (m_connection.inTransaction()) {
        // Nobody reads its answer: it goes with the next statement that has one, or the COMMIT.
        m_connection.queue(domain(), storeStatement, { textParameter(collection), textParameter(id), std::move(json) });
        return;
    }
    // Here `json` is passed without a move, because a second run of the work needs it intact; the
    // queued path above can give it away.
    m_connection.run(domain(), [&](pqxx::transaction_base& transaction) {
        transaction.exec_prepared(storeStatement, textParameter(collection), textParameter(id), json);
    });
}

void PgDocumentStore::remove(const QString& collection, const QString& id)
{
    if (m_connection.inTransaction()) {
        m_connection.queue(domain(), removeStatement, { textParameter(collection), textParameter(id) });
        return;
    }
    m_connection.run(domain(), [&](pqxx::transaction_base& transaction) {
        transaction.exec_prepared(removeStatement, textParameter(collection), textParameter(id));
    });
}

// Shares filter and order with queryStored() and only adds the decoding.
QList<cloud::DocumentSnapshot> PgDocumentStore::query(const cloud::Query& query)
{
    QList<cloud::DocumentSnapshot> documents;
    for (const StoredDocument& stored : queryStored(query))
        documents.append({ query.collection(), stored.id, true, DocumentJson::decode(stored.json) });
    return documents;
}

// The SQL has no ORDER BY; the order comes from the sort at the end, which compares UTF-16 code
// units, so the id "B" (66) comes before "a" (97).
QList<PgDocumentStore::StoredDocument> PgDocumentStore::queryStored(const cloud::Query& query)
{
    const std::optional<QByteArray> filter = DocumentJson::filter(query);
    // Without a filter the answer is empty and the database is not asked.
    if (!filter)
        return {};
    QList<StoredDocument> documents;
    m_connection.read(domain(), [&](pqxx::transaction_base& transaction) {
        const pqxx::result rows
            = transaction.exec_prepared(queryStatement, textParameter(query.collection()), filter->toStdString());
        // Rows are appended, so a second run must start from an empty list: three rows read twice
        // would otherwise give six documents.
        documents.clear();
        documents.reserve(rows.size());
        for (const pqxx::row& row : rows)
            documents.append({ textOf(row[0]), bytesOf(row[1]) });
    });
    // The order of QString, as every store sorts (a database collation might differ).
    std::sort(documents.begin(), documents.end(),
        [](const StoredDocument& a, const StoredDocument& b) { return a.id < b.id; });
    return documents;
}

// The transaction belongs to the connection, so it also covers the other stores that share it, and
// their calls join it until commit() or rollback().
void PgDocumentStore::begin()
{
    m_connection.begin();
}

void PgDocumentStore::commit()
{
    // Writes still queued go out with the COMMIT, so the failure of an earlier store() or remove()
    // may first be thrown here.
    m_connection.commit();
}

void PgDocumentStore::rollback()
{
    m_connection.rollback();
}

} // namespace server
