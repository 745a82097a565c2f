// A stranger's batch that will be refused never holds a team's row: the team's administrator
// writes the team while the attack is being judged, with a lock wait far shorter than the attack.
#include "support/server/PgTestSupport.h"

#include "cloud/local/BackendCore.h"
#include "cloud/local/FunctionRegistry.h"
#include "server/store/PgDocumentStore.h"

#include <condition_variable>
#include <mutex>
#include <thread>

using namespace cloud;
using namespace cloud::local;

namespace {

// Stops the first write of a batch until released: the batch then holds whatever row locks it
// took so far.
class PausingStore final : public DocumentStore {
public:
    explicit PausingStore(DocumentStore& inner)
        : m_inner(inner)
    {
    }
    // Reads pass straight through, so the backend can load what it needs to judge the batch
    // without being stopped.
    std::optional<ValueMap> load(const QString& collection, const QString& id) override
    {
        return m_inner.load(collection, id);
    }
    void store(const QString& collection, const QString& id, const ValueMap& data) override
    {
        {
            std::unique_lock lock(m_mutex);
            // Neither flag is ever reset: the first write waits, and after release() the later
            // ones find m_released set and go straight on.
            m_paused = true;
            m_changed.notify_all();
            m_changed.wait_for(lock, std::chrono::seconds(30), [this] { return m_released; });
        }
        // The inner write runs after the mutex is let go, so a slow database call does not block
        // the test's waiting or releasing.
        m_inner.store(collection, id, data);
    }
    void remove(const QString& collection, const QString& id) override { m_inner.remove(collection, id); }
    QList<DocumentSnapshot> query(const Query& query) override { return m_inner.query(query); }
    void begin() override { m_inner.begin(); }
    void commit() override { m_inner.commit(); }
    void rollback() override { m_inner.rollback(); }

    // Until the batch is paused in a write or done.
    void waitUntilPausedOr(const bool& done)
    {
        std::unique_lock lock(m_mutex);
        // The flag is taken by reference because the other thread changes it during the wait; it
        // must be written under mutex(), the lock this predicate is read under.
        m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_paused || done; });
    }
    // Takes the mutex itself, so the caller must have let go of mutex() first; the mutex is not
    // recursive.
    void finished()
    {
        std::lock_guard lock(m_mutex);
        m_changed.notify_all();
    }
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }
    std::mutex& mutex() { return m_mutex; }

private:
    DocumentStore& m_inner;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_paused = false;
    bool m_released = false;
};

const Actor admin { QStringLiteral("admin"), QStringLiteral("admin@example.com") };
const Actor stranger { QStringLiteral("stranger"), QStringLiteral("stranger@example.com") };

WriteOperation update(const QString& collection, const QString& id, const FieldUpdates& updates)
{
    return { WriteOperation::Kind::update, collection, id, {}, updates };
}

QDateTime now()
{
    return QDateTime::currentDateTimeUtc();
}

using PgHostileBatchTest = PgTestSupport::PgTest;

TEST_F(PgHostileBatchTest, aRefusedBatchHoldsNoLockOfAnotherAccountsTeam)
{
    // The administrator waits for a lock at most 300 ms, the attack is held for up to 30 s.
    server::PgConnection adminConnection(PgTestSupport::databaseUrl(), { std::chrono::milliseconds(300) });
    // Row locks only block between sessions, so the two sides need a connection each; on a shared
    // one the administrator would never wait.
    server::PgConnection attackConnection(PgTestSupport::databaseUrl());
    server::PgDocumentStore adminStore(adminConnection);
    server::PgDocumentStore attackStore(attackConnection);
    PausingStore pausing(attackStore);
    FunctionRegistry functions;
    BackendCore adminCore(adminStore, functions, now);
    BackendCore attackCore(pausing, functions, now);

    // The stranger is in neither memberIds nor adminIds, which is why the update of the team must
    // be refused. The user document gives the filler updates a row to work on.
    adminCore.write(Actor::backend(),
        { { WriteOperation::Kind::set, "teams", "T",
              { { "teamId", "T" }, { "memberIds", ValueList { "admin" } }, { "adminIds", ValueList { "admin" } },
                  { "totalUsageCount", qint64(0) }, { "name", "Team" } },
              {} },
            { WriteOperation::Kind::set, "users", "stranger", { { "uid", "stranger" } }, {} } });

    // The team's update stands first, so a backend that wrote before judging the whole batch would
    // hold the team's row when the pause begins.
    QList<WriteOperation> attack { update("teams", "T", { { "name", "taken" } }) };
    // The letter moves on with each step (0 gives 'a', 25 'z', 26 'a' again), so neighbouring
    // updates never write the same value.
    for (int i = 0; i < 50; ++i)
        attack.append(update("users", "stranger", { { "filler", QString(1000, QChar('a' + i % 26)) } }));
    bool done = false;
    int attackCode = 0;
    std::thread attacker([&] {
        try {
            attackCore.write(stranger, attack);
        } catch (const CloudError& error) {
            attackCode = error.code();
        }
        {
            std::lock_guard lock(pausing.mutex());
            done = true;
        }
        pausing.finished();
    });
    // Returns in either case: the attack stands in its first write, or it was refused before it
    // wrote anything.
    pausing.waitUntilPausedOr(done);

    int adminCode = 0;
    try {
        // If the attack held the team's row, this write would give up after 300 ms and leave a
        // code behind. The error is caught so that the thread is still released and joined;
        // destroying a joinable thread ends the program.
        adminCore.write(admin, { update("teams", "T", { { "name", "Renamed" } }) });
    } catch (const CloudError& error) {
        adminCode = error.code();
    }
    // Must come before join(), which would otherwise wait until the pause runs out.
    pausing.release();
    attacker.join();

    EXPECT_EQ(adminCode, 0) << "the administrator's write failed";
    EXPECT_EQ(attackCode, CloudError::permissionDenied);
    // The administrator's name stands, so nothing of the refused batch reached the team, even
    // after its release.
    EXPECT_EQ(adminCore.get(admin, "teams", "T").data.value("name"), Value("Renamed"));
}

} // namespace
