/*
 * Keeps the delivery state of queued mails in mail_delivery and the hourly mail counts in
 * mail_team_usage. A worker takes a message with claimNext(), sends it and hands the same Claimed
 * to record(), which marks it sent, due again or failed; nextDueAt() tells when to look next.
 * Failed messages can be listed and put back in the queue, which also wakes the workers. Apart
 * from that cycle, charge() decides which mails fit under the limits and counts them. Times are
 * stored as UTC milliseconds.
 */
#include "server/mail/PgMailOutbox.h"

#include "cloud/CloudError.h"
#include "cloud/DocumentFields.h"
#include "common/AppConstants.h"
#include "common/MailAddress.h"
#include "server/store/DocumentJson.h"
#include "server/store/PgChangeFeed.h"
#include "server/store/PgConnection.h"
#include "server/store/PgText.h"

#include <QTimeZone>

#include <map>

#include <pqxx/pqxx>

namespace server {

using cloud::CloudError;

namespace {

// A message holding a one-time sign-in link (password reset).
bool carriesOneTimeLink(const cloud::ValueMap& document)
{
    // The flag must be there and be true; a stored false counts as no link.
    const cloud::Value flag = document.value(cloud::DocumentFields::Mail::oneTimeLink);
    return flag.boolean() && *flag.boolean();
}

// The outbox is the "mail" collection: its name as a statement parameter.
std::string collection()
{
    return AppConstants::FirestoreCollection::mail.toStdString();
}

// The error domain given to each run() and read() of this class.
const QString& domain()
{
    return CloudError::databaseDomain;
}

QDateTime instantOf(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
}

// Reads back the words that claimNext(), record() and the requeue calls write. Text it does not
// know counts as queued, as does "queued" itself.
PgMailOutbox::Delivery::State stateOf(const std::string& text)
{
    using State = PgMailOutbox::Delivery::State;
    if (text == "sending")
        return State::sending;
    if (text == "sent")
        return State::sent;
    if (text == "failed")
        return State::failed;
    return State::queued;
}

// The lock of one counter of charge() (any 64-bit number derived from its key).
constexpr const char* counterLockSql = "SELECT pg_advisory_xact_lock(hashtextextended('quibly-mail:' || $1, 0))";

// The names become part of the stored counter keys, so renaming one starts its counts afresh.
QString purposeName(MailPurpose purpose)
{
    switch (purpose) {
    case MailPurpose::invitation:
        return QStringLiteral("invitation");
    case MailPurpose::confirmation:
        return QStringLiteral("confirmation");
    case MailPurpose::reset:
        return QStringLiteral("reset");
    case MailPurpose::notice:
        break;
    }
    return QStringLiteral("notice");
}

// The counts live in the table first made for teams alone; its team_id column holds the key of
// any counter: "team:<id>", "account:<uid>" or "to:<kind>:<mailbox>" (MailAddress::mailbox, so
// that another spelling, a tag or a trailing dot makes no fresh count).
QString keyOf(MailRateLimit::Kind kind, const QString& name, MailPurpose purpose)
{
    // Only the recipient's key contains the purpose. An account or team has one count for all its
    // mail, while a mailbox has one for each purpose: a confirmation counts under
    // "to:confirmation:" plus the mailbox and takes nothing from the room for resets.
    switch (kind) {
    case MailRateLimit::Kind::team:
        return QStringLiteral("team:") + name;
    case MailRateLimit::Kind::account:
        return QStringLiteral("account:") + name;
    case MailRateLimit::Kind::recipient:
        break;
    }
    return QStringLiteral("to:") + purposeName(purpose) + QLatin1Char(':') + MailAddress::mailbox(name.trimmed());
}

// What one mail counts against, by key.
QList<std::pair<QString, MailRateLimit::Kind>> keysOf(const MailCharge& mail)
{
    QList<std::pair<QString, MailRateLimit::Kind>> keys;
    // The order matters: admit() reports the first full counter, so a refusal names the account
    // before the team and the team before the recipient.
    const std::pair<const QString*, MailRateLimit::Kind> fields[] = {
        { &mail.account, MailRateLimit::Kind::account },
        { &mail.team, MailRateLimit::Kind::team },
        { &mail.recipient, MailRateLimit::Kind::recipient },
    };
    for (const auto& [name, kind] : fields) {
        // An empty name means the mail has no such counter. A verification mail has no team, for
        // example, and so counts under two keys.
        if (!name->isEmpty())
            keys.append({ keyOf(kind, *name, mail.purpose), kind });
    }
    return keys;
}

// One counter of charge().
struct Counter {
    MailRateLimit::Kind kind = MailRateLimit::Kind::team;
    qint64 used = 0; // in the last hour, before this call
    qint64 adding = 0; // by this call
};

// Mails that share a key share one counter. Two confirmations from one account to two mailboxes,
// without a team, make three counters: one for the account and one for each mailbox.
void addCounters(std::map<QString, Counter>& counters, const MailCharge& mail)
{
    for (const auto& [key, kind] : keysOf(mail))
        counters[key].kind = kind;
}

// Locks the counter, forgets what is older than the hour and returns what is left.
qint64 usedSince(pqxx::transaction_base& transaction, const QString& key, qint64 since)
{
    // The lock comes before the sum, since two transactions could otherwise read the same count
    // and both take the last free place. It is held until the transaction ends, so it also covers
    // the rows charge() inserts afterwards.
    const std::string name = textParameter(key);
    transaction.exec_params(counterLockSql, name);
    // A row exactly at the start of the window is dropped too, which matches the "at_ms > $2" of
    // queuedInLastHour().
    transaction.exec_params("DELETE FROM mail_team_usage WHERE team_id = $1 AND at_ms <= $2", name, since);
    return transaction.exec_params1("SELECT coalesce(sum(count), 0) FROM mail_team_usage WHERE team_id = $1", name)[0]
        .as<qint64>();
}

// Counts the mail when it fits under every limit that holds it back (only the recipient's with
// dropPastRecipientLimit, none with countOnly); otherwise returns the kind of the first full one
// and counts nothing.
std::optional<MailRateLimit::Kind> admit(std::map<QString, Counter>& counters, const MailCharge& mail,
    const MailRateLimit& limits, PgMailOutbox::Overflow overflow)
{
    using Overflow = PgMailOutbox::Overflow;
    // Checks all counters before raising any, so a mail held back by its last key leaves no trace
    // in the earlier ones. addCounters() must have seen the mail first, or at() throws.
    const QList<std::pair<QString, MailRateLimit::Kind>> keys = keysOf(mail);
    for (const auto& [key, kind] : keys) {
        const Counter& counter = counters.at(key);
        const bool holdsBack = overflow == Overflow::refuse
            || (overflow == Overflow::dropPastRecipientLimit && kind == MailRateLimit::Kind::recipient);
        // Includes the mails admitted earlier in the same call: with 4 used and 1 being added, the
        // limit is asked about 5.
        if (holdsBack && !limits.allows(kind, counter.used + counter.adding))
            return kind;
    }
    for (const auto& [key, kind] : keys)
        ++counters.at(key).adding;
    return std::nullopt;
}

} // namespace

PgMailOutbox::PgMailOutbox(PgConnection& connection, Clock clock, qint64 leaseMs)
    : m_connection(connection)
    , m_clock(std::move(clock))
    , m_leaseMs(leaseMs)
{
}

qint64 PgMailOutbox::nowMs() const
{
    // Without a clock of its own the outbox uses the system time.
    return (m_clock ? m_clock() : QDateTime::currentDateTimeUtc()).toMSecsSinceEpoch();
}

// Takes the message that has been due longest and leases it to the caller. With a lease of 60000
// ms, a claim at 1000000 sets the next attempt to 1060000. If the worker dies, the row stays
// "sending" and can be claimed again from then on, under the next attempt number. The attempt is
// counted here and not at the result, so a send that was cut off counts as well.
std::optional<PgMailOutbox::Claimed> PgMailOutbox::claimNext()
{
    std::optional<Claimed> claimed;
    m_connection.run(domain(), [&](pqxx::transaction_base& transaction) {
        // Cleared inside the body, so that running it again would not keep an earlier result. The
        // other transactions here do the same with their results.
        claimed.reset();
        const qint64 now = nowMs();
        // SKIP LOCKED: a row another instance is claiming right now is passed over instead of
        // waited for, and the lease written here keeps it from everyone once this commits.
        const pqxx::result rows = transaction.exec_params(
            "UPDATE mail_delivery SET state = 'sending', attempts = attempts + 1, next_attempt_ms = $3"
            " WHERE (collection, id) = (SELECT collection, id FROM mail_delivery"
            "   WHERE collection = $1 AND state IN ('queued', 'sending') AND next_attempt_ms <= $2"
            "   ORDER BY next_attempt_ms LIMIT 1 FOR UPDATE SKIP LOCKED)"
            " RETURNING id, attempts",
            collection(), now, now + m_leaseMs);
        // Nothing is due, or other instances are holding the due rows at this moment.
        if (rows.empty())
            return;
        const QString id = textOf(rows[0][0]);
        const pqxx::row document = transaction.exec_params1(
            "SELECT data::text FROM documents WHERE collection = $1 AND id = $2", collection(), textParameter(id));
        claimed = Claimed { id, DocumentJson::decode(bytesOf(document[0])), rows[0][1].as<int>() };
    });
    return claimed;
}

// Lists the failed messages, oldest first. The join leaves out a delivery row that has no
// document. A message that carried a one-time link comes without its "message" map, because
// record() removed it.
QList<PgMailOutbox::FailedMail> PgMailOutbox::failedMail()
{
    QList<FailedMail> failed;
    m_connection.read(domain(), [&](pqxx::transaction_base& transaction) {
        failed.clear();
        const pqxx::result rows = transaction.exec_params(
            "SELECT m.id, m.attempts, coalesce(m.answer, ''), d.data::text, m.queued_ms FROM mail_delivery m"
            " JOIN documents d ON d.collection = m.collection AND d.id = m.id"
            " WHERE m.collection = $1 AND m.state = 'failed' ORDER BY m.queued_ms, m.id",
            collection());
        for (const pqxx::row& row : rows) {
            const cloud::ValueMap document = DocumentJson::decode(bytesOf(row[3]));
            const cloud::Value to = document.value(cloud::DocumentFields::Mail::to);
            failed.append({ textOf(row[0]), to.string() ? *to.string() : QString(), row[1].as<int>(), textOf(row[2]),
                document, instantOf(row[4].as<qint64>()) });
        }
    });
    return failed;
}

// Attempts go back to 0, so each message gets its full run of retries again, starting now. The
// documents keep their content.
int PgMailOutbox::requeueFailed()
{
    int requeued = 0;
    const qint64 now = nowMs();
    m_connection.run(domain(), [&](pqxx::transaction_base& transaction) {
        const pqxx::result rows
            = transaction.exec_params("UPDATE mail_delivery SET state = 'queued', attempts = 0, next_attempt_ms = $2"
                                      " WHERE collection = $1 AND state = 'failed' RETURNING id",
                collection(), now);
        requeued = int(rows.size());
        for (const pqxx::row& row : rows)
            wakeWorkers(transaction, textOf(row[0]), std::nullopt);
    });
    return requeued;
}

// Puts one failed message back. The state in the condition makes this happen once: a second call
// finds the row queued, changes nothing and returns false. A given document replaces the stored
// one, which is how a message that record() dropped gets new content.
bool PgMailOutbox::requeue(const QString& id, const std::optional<cloud::ValueMap>& document)
{
    bool requeued = false;
    const qint64 now = nowMs();
    m_connection.run(domain(), [&](pqxx::transaction_base& transaction) {
        requeued = transaction
                       .exec_params("UPDATE mail_delivery SET state = 'queued', attempts = 0, next_attempt_ms = $3"
                                    " WHERE collection = $1 AND id = $2 AND state = 'failed'",
                           collection(), textParameter(id), now)
                       .affected_rows()
            == 1;
        if (requeued)
            wakeWorkers(transaction, id, document);
    });
    return requeued;
}

void PgMailOutbox::wakeWorkers(
    pqxx::transaction_base& transaction, const QString& id, const std::optional<cloud::ValueMap>& document)
{
    // As record() drops a message: the content may change, the document's version does not (no
    // client ever sees the "mail" collection). The write is what wakes the workers of instances
    // that decode the log, the notice those that listen for notices; both commit with the requeue.
    std::optional<std::string> data;
    if (document)
        data = DocumentJson::encode(*document).toStdString();
    // Without a document the parameter is NULL and coalesce() writes the old data back. That
    // seemingly idle update is still needed, as it is the write that reaches the log.
    const pqxx::result rows = transaction.exec_params(
        "UPDATE documents SET data = coalesce($3::jsonb, data) WHERE collection = $1 AND id = $2 RETURNING version",
        collection(), textParameter(id), data);
    // No row means there is no such document, and then there is no version to announce.
    if (!rows.empty())
        transaction.exec_params("SELECT " + PgChangeFeed::noticeSql("$1::text", "$2::text", "$3::bigint"), collection(),
            textParameter(id), rows[0][0].as<qint64>());
}

// Ends a claim. Its attempt number must be the one claimNext() returned: once the lease has run
// out and another worker has claimed attempt 3, a late result for attempt 2 no longer matches the
// delivery row and leaves its state alone.
void PgMailOutbox::record(const Claimed& claimed, const MailRetryPolicy::Decision& decision, const QString& answer)
{
    using State = MailRetryPolicy::Decision::State;
    const char* state = decision.state == State::sent ? "sent" : decision.state == State::retry ? "queued" : "failed";
    const qint64 now = nowMs();
    // Only a retry needs a future time. The other two states are not looked at by claimNext(), so
    // the current time merely fills the column.
    const qint64 next = decision.state == State::retry ? decision.nextAttemptAt.toMSecsSinceEpoch() : now;
    // Stays NULL unless the message was sent, and delivery() turns that into a null date.
    std::optional<qint64> sentMs;
    if (decision.state == State::sent)
        sentMs = now;
    std::optional<std::string> answerText;
    // PostgreSQL text cannot hold a NUL character, so one in the relay's answer would make the
    // whole update fail. The copy is needed because replace() changes the string it is called on.
    if (!answer.isEmpty())
        answerText = textParameter(QString(answer).replace(QChar(0), QChar::ReplacementCharacter));
    m_connection.run(domain(), [&](pqxx::transaction_base& transaction) {
        // The attempt number and state match only while this caller still holds the lease.
        transaction.exec_params("UPDATE mail_delivery SET state = $3, next_attempt_ms = $4, sent_ms = $5, answer = $6"
                                " WHERE collection = $1 AND id = $2 AND attempts = $7 AND state = 'sending'",
            collection(), textParameter(claimed.id), state, next, sentMs, answerText, claimed.attempt);
        // A retry keeps the message, since the next claim reads it from the document again.
        // Otherwise only that one key goes; "to" and the origin keys stay for a later requeue.
        if (decision.state != State::retry && carriesOneTimeLink(claimed.document))
            transaction.exec_params("UPDATE documents SET data = data - 'message' WHERE collection = $1 AND id = $2",
                collection(), textParameter(claimed.id));
    });
}

// Absent when the outbox has no row for this id. A message not yet sent has a null sent time, and
// one without an answer an empty string.
std::optional<PgMailOutbox::Delivery> PgMailOutbox::delivery(const QString& id)
{
    std::optional<Delivery> delivery;
    m_connection.read(domain(), [&](pqxx::transaction_base& transaction) {
        delivery.reset();
        const pqxx::result rows
            = transaction.exec_params("SELECT state, attempts, next_attempt_ms, sent_ms, answer FROM mail_delivery"
                                      " WHERE collection = $1 AND id = $2",
                collection(), textParameter(id));
        if (rows.empty())
            return;
        const pqxx::row row = rows[0];
        delivery = Delivery { stateOf(row[0].as<std::string>()), row[1].as<int>(), instantOf(row[2].as<qint64>()),
            row[3].is_null() ? QDateTime() : instantOf(row[3].as<qint64>()),
            row[4].is_null() ? QString() : textOf(row[4]) };
    });
    return delivery;
}

// Counts "sending" rows too, so that a worker also wakes when the lease of a broken-off send runs
// out. The time may already have passed.
std::optional<QDateTime> PgMailOutbox::nextDueAt()
{
    std::optional<QDateTime> due;
    m_connection.read(domain(), [&](pqxx::transaction_base& transaction) {
        const pqxx::row row = transaction.exec_params1(
            "SELECT min(next_attempt_ms) FROM mail_delivery WHERE collection = $1 AND state IN ('queued', 'sending')",
            collection());
        due.reset();
        // min() over no rows still gives one row, holding NULL: nothing is waiting.
        if (!row[0].is_null())
            due = instantOf(row[0].as<qint64>());
    });
    return due;
}

// Decides for each mail whether it may be queued, and counts those that may. Earlier mails in the
// list take room from later ones: with 2 used for a mailbox, the first of two mails to it is
// checked against 2 and the second against 3. If only the first fits and mails past the
// recipient's limit are dropped, the result is true, false and the count grows by 1.
QList<bool> PgMailOutbox::charge(const QList<MailCharge>& mails, const MailRateLimit& limits, Overflow overflow)
{
    // Ordered by key: every caller takes the locks in one order, so two writes never wait on
    // each other in a circle.
    std::map<QString, Counter> counters;
    for (const MailCharge& mail : mails)
        addCounters(counters, mail);
    QList<bool> admitted;
    m_connection.run(domain(), [&](pqxx::transaction_base& transaction) {
        admitted.clear();
        const qint64 now = nowMs();
        const qint64 since = MailRateLimit::windowStart(instantOf(now)).toMSecsSinceEpoch();
        // All locks are taken and all counts read before the first mail is judged.
        for (auto& [key, counter] : counters) {
            counter.used = usedSince(transaction, key, since);
            counter.adding = 0;
        }
        for (const MailCharge& mail : mails) {
            const std::optional<MailRateLimit::Kind> full = admit(counters, mail, limits, overflow);
            // Thrown before anything is inserted, so one mail too many refuses the whole list and
            // none of it is counted.
            if (full && overflow == Overflow::refuse)
                throw limits.refusal(*full);
            // One entry for each mail, in the order of the list, so callers can match them by
            // position.
            admitted.append(!full);
        }
        // One row per key holds the sum of this call, and keys whose mails were all dropped get
        // none.
        for (const auto& [key, counter] : counters) {
            if (counter.adding > 0)
                transaction.exec_params("INSERT INTO mail_team_usage (team_id, at_ms, count) VALUES ($1, $2, $3)",
                    textParameter(key), now, counter.adding);
        }
    });
    return admitted;
}

// Reads a count without the lock and without deleting old rows, so the time condition has to leave
// those out. The figure may be outdated by the time it is used; charge() makes the binding
// decision. The purpose matters only for a recipient.
qint64 PgMailOutbox::queuedInLastHour(MailRateLimit::Kind kind, const QString& name, MailPurpose purpose)
{
    qint64 queued = 0;
    m_connection.read(domain(), [&](pqxx::transaction_base& transaction) {
        const qint64 since = MailRateLimit::windowStart(instantOf(nowMs())).toMSecsSinceEpoch();
        queued
            = transaction
                  .exec_params1("SELECT coalesce(sum(count), 0) FROM mail_team_usage WHERE team_id = $1 AND at_ms > $2",
                      textParameter(keyOf(kind, name, purpose)), since)[0]
                  .as<qint64>();
    });
    return queued;
}

} // namespace server
