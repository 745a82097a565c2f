#pragma once

#include "cloud/CloudError.h"
#include "server/store/PgPipeline.h"

#include <pqxx/transaction_base>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace server {

// How long one explicit transaction may wait for a row lock, and run one statement: a batch
// that waits on a lock gives up soon instead of queueing behind another for long.
struct PgTimeouts {
    std::chrono::milliseconds lock { 2000 };
    std::chrono::milliseconds statement { 10000 };
};

// One PostgreSQL session for one thread at a time, shared by the stores of that thread so
// that they can take part in one transaction. Outside an explicit transaction each call runs
// in a short transaction of its own. A dropped connection is opened again on the next use.
//
// Every database failure leaves as CloudError in the domain the caller names: a serialization
// failure or deadlock as `aborted` (the whole transaction may be tried again), a lost
// connection as `unavailable`, a commit with unknown outcome as `unknown`, anything else as
// `internal`. Descriptions are plain: what the database said goes to the server log only
// (lcServerStore), never into an error a client could see.
//
// A transaction's round trips are few: BEGIN (with its time-outs) waits to go out with the
// first statement that needs an answer, and writes whose answer nobody reads (queue()) wait
// for the next such statement or for the COMMIT. A queued write's failure therefore shows
// there, and fails the transaction as it would have at once.
class PgRawConnection;

class PgConnection final {
public:
    using Work = std::function<void(pqxx::transaction_base&)>;

    using Timeouts = PgTimeouts;

    // Connects at once; throws CloudError(unavailable) when the database cannot be reached.
    explicit PgConnection(std::string url, Timeouts timeouts = {});
    ~PgConnection();

    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    // READ COMMITTED: row locks taken by the stores keep read-modify-write exact, without the
    // retries SERIALIZABLE would add to every conflicting pair.
    void begin();
    void commit();
    // Does nothing when no transaction is open (a failure may have closed it already).
    void rollback();
    bool inTransaction() const { return m_transaction != nullptr; }

    // Runs the work inside the open transaction, or in one of its own that commits after it.
    // The work may run twice (on a fresh connection after a lost one): it assigns its results.
    void run(const QString& domain, const Work& work);
    // Inside a transaction only (failedPrecondition otherwise): runs the prepared statement
    // together with whatever waits to be sent, in one round trip, and returns its rows.
    PgRows fetch(const QString& domain, const std::string& statement, std::vector<std::string> parameters);
    // Inside a transaction only: the prepared statement goes out with the next fetch(), run(),
    // read() or commit(); its failure fails that call.
    void queue(const QString& domain, const std::string& statement, std::vector<std::string> parameters);
    // The same for work that only reads with one statement: outside a transaction it runs
    // without BEGIN/COMMIT, one round trip instead of three.
    void read(const QString& domain, const Work& work);

    // Names a statement that runs often: the database parses and plans it once per connection
    // instead of on every call. Run it with exec_prepared(name, ...). Every connection this
    // object opens (also after a lost one) knows every statement named so far.
    void prepare(const std::string& name, const std::string& sql);

    // The connection's server process id (for diagnostics and tests).
    int backendPid();

private:
    PgRawConnection& connection();
    void dropConnection();
    template <typename Transaction> void runOnce(const Work& work);
    template <typename Transaction> void runOutside(const QString& domain, const Work& work);
    // Sends what waits (BEGIN, queued writes) and then `last`, in one round trip.
    PgRows send(std::optional<PgStatement> last, bool commit);
    PgRows runPipeline(const std::vector<PgStatement>& work, bool beginning, bool commit);
    PgStatement preparedStatement(const std::string& name, std::vector<std::string> parameters);
    [[noreturn]] void fail(const QString& domain);

    std::string m_url;
    std::string m_transactionSettings;
    std::unique_ptr<PgRawConnection> m_connection;
    std::unique_ptr<pqxx::transaction_base> m_transaction;
    std::map<std::string, std::string> m_statements;
    // Inside a transaction: whether BEGIN reached the database, and what waits to follow it.
    bool m_begun = false;
    std::vector<PgStatement> m_queued;
    // The statements this connection prepared for pipelines.
    std::set<std::string> m_pipelinePrepared;
};

} // namespace server
