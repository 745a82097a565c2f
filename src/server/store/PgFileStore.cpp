/*
 * Stores whole files as rows keyed by path, each with its content type and raw bytes. put() checks
 * its input before it touches the database and replaces a file already at that path; get() and
 * remove() report a missing file through their result, not as an error. Failures carry the storage
 * domain.
 */
#include "server/store/PgFileStore.h"

#include "cloud/CloudError.h"
#include "server/store/PgConnection.h"
#include "server/store/PgText.h"

#include <pqxx/pqxx>

namespace server {

using cloud::CloudError;

namespace {

const QString& domain()
{
    return CloudError::storageDomain;
}

} // namespace

PgFileStore::PgFileStore(PgConnection& connection)
    : m_connection(connection)
{
}

void PgFileStore::put(const QString& path, const QByteArray& bytes, const QString& contentType)
{
    // A file of exactly maxFileBytes is accepted. The message shows whole megabytes, as the
    // division drops any remainder.
    if (bytes.size() > maxFileBytes)
        throw CloudError::storage(CloudError::resourceExhausted,
            QStringLiteral("The file is larger than %1 MB.").arg(maxFileBytes / (1024 * 1024)));
    if (path.isEmpty())
        throw CloudError::storage(CloudError::invalidArgument, QStringLiteral("A file path is empty."));
    // Wrapped with an explicit length so that the content goes as binary: zero bytes inside a file
    // do not end it.
    const pqxx::binarystring data(bytes.constData(), std::size_t(bytes.size()));
    m_connection.run(domain(), [&](pqxx::transaction_base& transaction) {
        transaction.exec_params("INSERT INTO files (path, content_type, bytes) VALUES ($1, $2, $3)"
                                " ON CONFLICT (path) DO UPDATE"
                                " SET content_type = excluded.content_type, bytes = excluded.bytes, updated_at = now()",
            textParameter(path, domain()), textParameter(contentType, domain()), data);
    });
}

std::optional<StoredFile> PgFileStore::get(const QString& path)
{
    std::optional<StoredFile> file;
    m_connection.read(domain(), [&](pqxx::transaction_base& transaction) {
        const pqxx::result rows = transaction.exec_params(
            "SELECT bytes, content_type FROM files WHERE path = $1", textParameter(path, domain()));
        file.reset();
        if (!rows.empty()) {
            // Turns the database's text form of bytea back into raw bytes; the QByteArray then
            // takes its own copy, since `data` ends with this block.
            const pqxx::binarystring data(rows[0][0]);
            file = StoredFile { QByteArray(data.get(), qsizetype(data.size())), textOf(rows[0][1]) };
        }
    });
    return file;
}

bool PgFileStore::remove(const QString& path)
{
    bool removed = false;
    m_connection.run(domain(), [&](pqxx::transaction_base& transaction) {
        // RETURNING gives one row for a deleted file and none when the path is unknown, so the
        // result tells which it was without a separate look-up.
        removed = !transaction
                       .exec_params("DELETE FROM files WHERE path = $1 RETURNING path", textParameter(path, domain()))
                       .empty();
    });
    return removed;
}

} // namespace server
