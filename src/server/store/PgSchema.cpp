/*
 * Brings a database up to the layout this server expects by running the SQL steps that its
 * recorded version shows as missing. The migration takes a lock, reads schema_version, runs the
 * steps in order and writes the new version, all in one transaction, so a failure part-way leaves
 * the database as it was. Steps 6 and 7 are each followed by a pass in C++ that computes keys for
 * rows already stored. The pass over accounts can also be run by itself, in a transaction of its
 * own.
 */
#include "server/store/PgSchema.h"

#include "cloud/CloudError.h"
#include "cloud/DocumentFields.h"
#include "common/AccountKeys.h"
#include "common/MailAddress.h"
#include "server/store/DocumentJson.h"
#include "server/store/PgConnection.h"
#include "server/store/PgText.h"

#include <pqxx/pqxx>

#include <QList>

#include <array>
#include <vector>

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
    // 2: delivery state of the outbox, the per-team mail count, password reset tokens.
    R"SQL(
-- The state of each "mail" document lives beside it, not in it: recording an attempt must not
-- change the document (no new version, no change notice, nothing a listener would wake up for).
-- A row appears with its document (trigger below) and goes with it (a removed invitation takes
-- its queued mail along).
CREATE TABLE mail_delivery (
  collection text NOT NULL,
  id text NOT NULL,
  state text NOT NULL DEFAULT 'queued' CHECK (state IN ('queued', 'sending', 'sent', 'failed')),
  attempts integer NOT NULL DEFAULT 0,
  queued_ms bigint NOT NULL,
  next_attempt_ms bigint NOT NULL,
  sent_ms bigint,
  answer text,
  PRIMARY KEY (collection, id),
  FOREIGN KEY (collection, id) REFERENCES documents (collection, id) ON DELETE CASCADE);
CREATE INDEX mail_delivery_due ON mail_delivery (next_attempt_ms) WHERE state IN ('queued', 'sending');

CREATE FUNCTION queue_mail_delivery() RETURNS trigger LANGUAGE plpgsql AS $$
DECLARE
  now_ms bigint := (extract(epoch FROM clock_timestamp()) * 1000)::bigint;
BEGIN
  INSERT INTO mail_delivery (collection, id, queued_ms, next_attempt_ms)
    VALUES (NEW.collection, NEW.id, now_ms, now_ms) ON CONFLICT DO NOTHING;
  RETURN NULL;
END $$;
-- Only a new document queues a message: rewriting one (an upsert that updates) sends nothing.
CREATE TRIGGER documents_queue_mail AFTER INSERT ON documents
  FOR EACH ROW WHEN (NEW.collection = 'mail') EXECUTE FUNCTION queue_mail_delivery();
INSERT INTO mail_delivery (collection, id, queued_ms, next_attempt_ms)
  SELECT collection, id, (extract(epoch FROM now()) * 1000)::bigint, (extract(epoch FROM now()) * 1000)::bigint
  FROM documents WHERE collection = 'mail';

-- Mails the clients queued per team, for the hourly limit (kept apart from the outbox: the
-- documents name no team, and a mail's count stays when its document is removed).
CREATE TABLE mail_team_usage (team_id text NOT NULL, at_ms bigint NOT NULL, count integer NOT NULL);
CREATE INDEX mail_team_usage_by_team ON mail_team_usage (team_id, at_ms);

-- One-time password reset tokens; only their SHA-256 is kept.
CREATE TABLE password_resets (
  token_hash bytea PRIMARY KEY,
  uid text NOT NULL,
  expires_ms bigint NOT NULL,
  used_ms bigint);
CREATE INDEX password_resets_by_uid ON password_resets (uid);
)SQL",
    // 3: e-mail address verification.
    R"SQL(
-- Set when the account opens a verification link mailed to its address; accounts made before
-- stay unverified until they do (sign-up never proved that an address was the account's).
ALTER TABLE accounts ADD COLUMN email_verified_ms bigint;
-- The language of the account's verification mails: the app's interface language at sign-up.
ALTER TABLE accounts ADD COLUMN mail_language text;

-- One-time verification tokens; only their SHA-256 is kept. The rows of the last hour also
-- count the mails sent to an account, for the resend limit.
CREATE TABLE email_verifications (
  token_hash bytea PRIMARY KEY,
  uid text NOT NULL,
  created_ms bigint NOT NULL,
  expires_ms bigint NOT NULL,
  used_ms bigint);
CREATE INDEX email_verifications_by_uid ON email_verifications (uid, created_ms);
CREATE INDEX email_verifications_by_expiry ON email_verifications (expires_ms);
)SQL",
    // 4: idempotency keys of writes and function calls.
    R"SQL(
-- The answer each keyed request of an account was given, kept for a day: a repeat of the
-- request gets it again instead of a second run. Written in the request's own transaction.
-- status 0 and no body: claimed by a transaction that has not answered yet.
CREATE TABLE idempotency_keys (
  uid text NOT NULL,
  key text NOT NULL CHECK (length(key) <= 64),
  request_hash bytea NOT NULL,
  status integer NOT NULL,
  body bytea CHECK (octet_length(body) <= 65536),
  expires_ms bigint NOT NULL,
  PRIMARY KEY (uid, key));
CREATE INDEX idempotency_keys_by_expiry ON idempotency_keys (expires_ms);
)SQL",
    // 5: what the instances' change feeds decode from the write-ahead log.
    R"SQL(
-- Written rows only: a removal sends its version as a message of its own (the log holds only
-- the removed key). The name is PgChangeFeed::publication. A role that may not make it leaves
-- the feeds on LISTEN/NOTIFY; a superuser can make it later, and instances started after that
-- decode the log.
DO $$
BEGIN
  CREATE PUBLICATION quibly_document_changes FOR TABLE documents WITH (publish = 'insert, update');
EXCEPTION WHEN insufficient_privilege THEN
  RAISE WARNING 'the role may not create the publication quibly_document_changes';
END $$;
)SQL",
    // 6: addresses that belong to their owners.
    R"SQL(
-- Set at sign-up on a server that sends mail: an account whose address is still unconfirmed then
-- stops holding it, and a sign-up of the same address takes its place. Accounts made before
-- never expire (NULL).
ALTER TABLE accounts ADD COLUMN unverified_expires_ms bigint;
-- The confirmation page asks for the account's password: wrong ones spend the link in the end.
ALTER TABLE email_verifications ADD COLUMN wrong_passwords integer NOT NULL DEFAULT 0;
-- email_key becomes MailAddress::key (rekeyAccounts below, in the same transaction).
)SQL",
    // 7: invitations carry the key of their address.
    R"SQL(
-- The invitee's app finds its invitations by "emailKey" (MailAddress::key of "email"); those
-- stored before apps wrote it gain it (keyInvitations below, in the same transaction).
)SQL",
};

// The step after which every email_key is MailAddress::key of its address.
constexpr int rekeyedFromVersion = 6;
// The step after which every invitation carries the key of its address.
constexpr int keyedInvitationsFromVersion = 7;

// PgSchema::rekeyAccounts inside the migration's transaction.
void rekeyAccounts(pqxx::transaction_base& transaction)
{
    // The whole table is collected first, because the changes are worked out from all accounts
    // together: email_key is UNIQUE, so one account's key bears on what another may have.
    QList<AccountKeys::Stored> accounts;
    for (const pqxx::row& row :
        transaction.exec("SELECT uid, email, email_key, email_verified_ms IS NOT NULL, created_ms FROM accounts"))
        accounts.append({ textOf(row[0]), textOf(row[1]), textOf(row[2]), row[3].as<bool>(), row[4].as<qint64>() });
    const std::vector<AccountKeys::Change> changes = AccountKeys::changes(accounts);
    // The keys change in two rounds because UNIQUE is checked as each row is updated. If A moves
    // from k1 to k2 while B moves from k2 to k3, updating A first would collide with B. This round
    // parks both under 'rekey:' and their uid, which is the primary key and so differs for each
    // account.
    for (const AccountKeys::Change& change : changes)
        transaction.exec_params(
            "UPDATE accounts SET email_key = 'rekey:' || uid WHERE uid = $1", textParameter(change.uid));
    // With the old keys out of the way, the order no longer matters. The new keys must still
    // differ from each other and from those of unchanged accounts, or the constraint fails the
    // transaction.
    for (const AccountKeys::Change& change : changes)
        transaction.exec_params(
            "UPDATE accounts SET email_key = $2 WHERE uid = $1", textParameter(change.uid), textParameter(change.key));
}

// An invitation without "emailKey" gets MailAddress::key of its "email", under a new version as
// any write. One whose address is no text, or that cannot be read at all, is left as it is: the
// invitee's app still finds it by the exact address, if by anything.
void keyInvitations(pqxx::transaction_base& transaction)
{
    const QString emailField = cloud::DocumentFields::Invitation::email;
    const QString keyField = cloud::DocumentFields::Invitation::emailKey;
    // NOT applies to the whole `data ? 'emailKey'` test, which asks whether the field exists,
    // whatever its value. Invitations that already have the field are left out, so a second pass
    // would not give them another version. The result is complete before the loop starts, so the
    // updates below do not disturb it.
    for (const pqxx::row& row : transaction.exec(
             "SELECT id, data::text FROM documents WHERE collection = 'invitations' AND NOT data ? 'emailKey'")) {
        cloud::ValueMap data;
        try {
            data = DocumentJson::decode(bytesOf(row[1]));
        } catch (const cloud::CloudError&) {
            // Skips this one invitation, so that a document that cannot be decoded does not stop
            // the migration. Other kinds of exception still end it.
            continue;
        }
        const auto email = data.constFind(emailField);
        // Both the field and its text are checked before the dereference below; an invitation with
        // no "email" field is skipped here too.
        if (email == data.cend() || !email->string())
            continue;
        const QString key = MailAddress::key(*email->string());
        // Adds the key beside "email", which keeps the address exactly as it was stored.
        data.insert(keyField, cloud::Value(key));
        // The document is written back whole from its decoded form. Its version comes from the
        // sequence made in step 1, so this pass cannot run before that step.
        transaction.exec_params("UPDATE documents SET data = $2::jsonb, version = nextval('document_versions'),"
                                " updated_at = now() WHERE collection = 'invitations' AND id = $1",
            row[0].as<std::string>(), DocumentJson::encode(data).toStdString());
    }
}

// Any constant shared by every instance: the key of the migration lock.
constexpr qint64 migrationLock = 0x5175696231;

} // namespace

// The version is the number of steps: with seven entries in the array it is 7, and appending an
// eighth makes it 8. Removing or reordering entries would change what the versions recorded in
// existing databases mean.
int PgSchema::currentVersion()
{
    return int(steps.size());
}

void PgSchema::rekeyAccounts(PgConnection& connection)
{
    // Opens its own transaction, whereas migrate calls the inner function directly because it is
    // already inside one. The server:: prefix is needed, since the plain name would find this
    // member instead.
    connection.run(cloud::CloudError::databaseDomain,
        [](pqxx::transaction_base& transaction) { server::rekeyAccounts(transaction); });
}

void PgSchema::migrate(PgConnection& connection)
{
    // The version is a local of this block, so it is read afresh from the table each time the
    // block runs.
    connection.run(cloud::CloudError::databaseDomain, [](pqxx::transaction_base& transaction) {
        // Taken before anything else, so that instances starting together do not create the table
        // or run the same step at once. PostgreSQL releases the lock when the transaction ends,
        // whether it commits or rolls back.
        transaction.exec_params("SELECT pg_advisory_xact_lock($1)", migrationLock);
        transaction.exec("CREATE TABLE IF NOT EXISTS schema_version (version integer NOT NULL)");
        const pqxx::result rows = transaction.exec("SELECT version FROM schema_version");
        // No row means no step has been recorded, so the loop below starts with the first one.
        int version = rows.empty() ? 0 : rows[0][0].as<int>();
        // Stops before any step is run or the version is rewritten. An equal version passes, and
        // the loop then has nothing to do.
        if (version > currentVersion())
            throw cloud::CloudError::database(cloud::CloudError::failedPrecondition,
                QStringLiteral("The database was made by a newer server (schema %1, this server knows %2).")
                    .arg(version)
                    .arg(currentVersion()));
        // The version counts finished steps and is also the index of the next one. From version 5,
        // steps[5] is step 6, and 5 + 1 matches rekeyedFromVersion; then steps[6] is step 7, and
        // the loop ends at 7.
        for (; version < currentVersion(); ++version) {
            // Sent without parameters, because PostgreSQL accepts several statements in one string
            // only in that form.
            transaction.exec(steps[std::size_t(version)]);
            // Runs straight after its own step and before any later one, so its queries may name
            // only columns that exist by then. It reads email_verified_ms, for example, which step
            // 3 adds.
            if (version + 1 == rekeyedFromVersion)
                server::rekeyAccounts(transaction);
            // On a new database there are no invitations yet, so this pass finds nothing to
            // change.
            if (version + 1 == keyedInvitationsFromVersion)
                keyInvitations(transaction);
        }
        // Deleting first leaves exactly one row, whether or not the table had one before.
        transaction.exec("DELETE FROM schema_version");
        // After the loop the version equals currentVersion(). It commits together with the steps,
        // so the recorded number cannot run ahead of the tables.
        transaction.exec_params("INSERT INTO schema_version (version) VALUES ($1)", version);
    });
}

} // namespace server
