#include "server/store/PgSchema.h"

#include "cloud/CloudError.h"
#include "server/store/PgConnection.h"

#include <pqxx/pqxx>

#include <array>

namespace server {

namespace {

// Never edit a step that has shipped: add a new one.
constexpr std::array steps = {
    // 1: documents, accounts, sign-in failures, sessions and files.
    R"SQL(
CREATE SEQUENCE document_versions;
CREATE TABLE documents (
  collection text NOT NULL,
  id text NOT NULL,
  data jsonb NOT NULL,
  version bigint NOT NULL,
  updated_at timestamptz NOT NULL DEFAULT now(),
  PRIMARY KEY (collection, id));
-- Every equality query is `data @> {...}` (string fields are plain JSON strings): one index
-- serves invitations by e-mail and status, by team, and whatever the clients ask next.
CREATE INDEX documents_data ON documents USING gin (data jsonb_path_ops);

CREATE TABLE accounts (
  uid text PRIMARY KEY,
  email text NOT NULL,
  email_key text NOT NULL UNIQUE,
  password_hash text NOT NULL,
  disabled boolean NOT NULL DEFAULT false,
  created_ms bigint NOT NULL);

CREATE TABLE sign_in_failures (email_key text NOT NULL, at_ms bigint NOT NULL);
CREATE INDEX sign_in_failures_by_key ON sign_in_failures (email_key, at_ms);

-- Only the SHA-256 of a token is kept: a copy of the table opens no session.
CREATE TABLE sessions (
  token_hash bytea PRIMARY KEY,
  uid text NOT NULL,
  created_ms bigint NOT NULL,
  expires_ms bigint NOT NULL);
CREATE INDEX sessions_by_expiry ON sessions (expires_ms);

CREATE TABLE files (
  path text PRIMARY KEY,
  content_type text NOT NULL,
  bytes bytea NOT NULL CHECK (octet_length(bytes) <= 5242880),
  updated_at timestamptz NOT NULL DEFAULT now());
)SQL",
};

// Any constant shared by every instance: the key of the migration lock.
constexpr qint64 migrationLock = 0x5175696231;

} // namespace

int PgSchema::currentVersion()
{
    return int(steps.size());
}

void PgSchema::migrate(PgConnection& connection)
{
    connection.run(cloud::CloudError::databaseDomain, [](pqxx::transaction_base& transaction) {
        transaction.exec_params("SELECT pg_advisory_xact_lock($1)", migrationLock);
        transaction.exec("CREATE TABLE IF NOT EXISTS schema_version (version integer NOT NULL)");
        const pqxx::result rows = transaction.exec("SELECT version FROM schema_version");
        int version = rows.empty() ? 0 : rows[0][0].as<int>();
        if (version > currentVersion())
            throw cloud::CloudError::database(
                cloud::CloudError::failedPrecondition,
                QStringLiteral("The database was made by a newer server (schema %1, this server knows %2).")
                    .arg(version)
                    .arg(currentVersion()));
        for (; version < currentVersion(); ++version)
            transaction.exec(steps[std::size_t(version)]);
        transaction.exec("DELETE FROM schema_version");
        transaction.exec_params("INSERT INTO schema_version (version) VALUES ($1)", version);
    });
}

} // namespace server
