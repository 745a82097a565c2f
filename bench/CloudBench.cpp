// Speed of the embedded backend on a real database file.
//   build/bench/CloudBench
// Goals: one awaited update under 1 ms, listener delivery under 5 ms, an equality query over
// 10,000 invitations under 20 ms.
#include "BenchMain.h"
#include "cloud/CloudServices.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace cloud;

namespace {

// Runs the event loop by hand until the task is ready. processEvents returns at once when nothing
// is pending, so this spins instead of sleeping and adds no wake-up delay to the timings. By the
// time waitFor is called the task has ended, and it only hands over the result.
template <typename T> T finish(QCoro::Task<T>&& task)
{
    while (!task.isReady())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    return QCoro::waitFor(std::move(task));
}

// Overload resolution prefers this one to the template for tasks that give no value.
void finish(QCoro::Task<>&& task)
{
    while (!task.isReady())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoro::waitFor(std::move(task));
}

// A new database in its own temporary folder, with one account created before a benchmark touches
// the data. The folder is declared first and so destroyed last: services lets go of the database
// before its file is removed.
struct Store {
    QTemporaryDir folder;
    std::shared_ptr<CloudServices> services;

    Store()
    {
        services = CloudServices::openLocal(folder.filePath("quibly.db"), CloudServices::testOptions());
        finish(services->auth().createUser("bench@example.com", "secret1"));
    }
    Database& db() { return services->db(); }
};

ValueMap invitation(int i)
{
    return { { "email", QStringLiteral("user%1@example.com").arg(i % 1000) },
        { "status", i % 3 == 0 ? "pending" : "accepted" }, { "teamId", QStringLiteral("TEAM-%1").arg(i % 50) },
        { "role", "member" }, { "createdAt", QDateTime::currentDateTimeUtc() } };
}

// One batch and one commit for the whole setup, instead of an awaited write per document. Ids are
// padded to six digits (42 becomes INV-000042), so their text order is their number order up to
// 999999.
void fillInvitations(Database& db, int count)
{
    WriteBatch batch;
    for (int i = 0; i < count; ++i)
        batch.set("invitations", QStringLiteral("INV-%1").arg(i, 6, 10, QLatin1Char('0')), invitation(i));
    finish(db.commit(batch));
}

void BM_TenThousandDocumentWrites(benchmark::State& state)
{
    Store store;
    int round = 0;
    for (auto _ : state) {
        // Each write is awaited before the next starts. The round in the id (R0-0, then R1-0)
        // makes every pass add new documents; without it the second pass would overwrite those of
        // the first.
        for (int i = 0; i < 10000; ++i)
            finish(store.db().setDocument("invitations", QStringLiteral("R%1-%2").arg(round).arg(i), invitation(i)));
        ++round;
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_TenThousandDocumentWrites)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_AwaitedUpdate(benchmark::State& state)
{
    Store store;
    // Filled before the loop, so outside the timing. The library may call this function several
    // times to settle on an iteration count, and each call builds its own store.
    fillInvitations(store.db(), 10000);
    finish(store.db().setDocument("users", "u", { { "usageCount", 0 }, { "email", "bench@example.com" } }));
    for (auto _ : state)
        finish(store.db().updateDocument("users", "u",
            { { "usageCount", FieldValue::increment(qint64(1)) }, { "updatedAt", QDateTime::currentDateTimeUtc() } }));
}
BENCHMARK(BM_AwaitedUpdate)->Unit(benchmark::kMicrosecond);

void BM_QueryOverTenThousandInvitations(benchmark::State& state)
{
    Store store;
    fillInvitations(store.db(), 10000);
    // The email fits ten documents (42, 1042, up to 9042). Of these only 42, 3042, 6042 and 9042
    // divide by three and are pending, so the "matches" counter should read 4.
    const Query query
        = Query("invitations").whereEqualTo("email", "user42@example.com").whereEqualTo("status", "pending");
    size_t found = 0;
    for (auto _ : state)
        found = finish(store.db().getDocuments(query)).documents.size();
    state.counters["matches"] = double(found);
}
BENCHMARK(BM_QueryOverTenThousandInvitations)->Unit(benchmark::kMicrosecond);

void BM_QueryMatchingManyOfTenThousand(benchmark::State& state)
{
    Store store;
    fillInvitations(store.db(), 10000);
    // Matches every third document, 3334 of the 10,000, so far more results have to be built than
    // in the query above.
    const Query query = Query("invitations").whereEqualTo("status", "pending");
    size_t found = 0;
    for (auto _ : state)
        found = finish(store.db().getDocuments(query)).documents.size();
    state.counters["matches"] = double(found);
}
BENCHMARK(BM_QueryMatchingManyOfTenThousand)->Unit(benchmark::kMillisecond);

// From the end of an update on one client to the listener's callback on the same client.
void BM_WriteToListenerLatency(benchmark::State& state)
{
    Store store;
    fillInvitations(store.db(), 10000);
    finish(store.db().setDocument("teams", "T", { { "totalUsageCount", 0 } }));
    int heard = 0;
    ListenerRegistration registration
        = store.db().addDocumentListener("teams", "T", [&heard](const auto&, const auto&) { ++heard; });
    // Waits for the listener's first call, so that it cannot be taken for the answer to the first
    // timed update.
    while (heard == 0)
        QCoreApplication::processEvents();
    for (auto _ : state) {
        // Read before the update starts, because the callback may already run inside finish while
        // that serves events. Read afterwards, the count could include the call waited for, and
        // the loop below would not end. The timed pass covers the update and the wait together.
        const int before = heard;
        finish(store.db().updateDocument("teams", "T", { { "totalUsageCount", FieldValue::increment(qint64(1)) } }));
        while (heard == before)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    // The callback holds a reference to the local counter, so the listener goes before the counter
    // does.
    registration.remove();
}
BENCHMARK(BM_WriteToListenerLatency)->Unit(benchmark::kMicrosecond);

// The same through a second client on the same file (found by polling the file's version).
void BM_OtherClientToListenerLatency(benchmark::State& state)
{
    Store store;
    // Opens the same file with the test options, changed only in the session slot. Declared after
    // store, this client is destroyed before the store and its folder.
    auto other = CloudServices::openLocal(store.folder.filePath("quibly.db"), [] {
        local::LocalOptions options = CloudServices::testOptions();
        options.sessionSlot = "other";
        return options;
    }());
    // The account exists already: Store's constructor created it.
    finish(other->auth().signIn("bench@example.com", "secret1"));
    finish(store.db().setDocument("teams", "T", { { "totalUsageCount", 0 } }));
    int heard = 0;
    ListenerRegistration registration
        = store.db().addDocumentListener("teams", "T", [&heard](const auto&, const auto&) { ++heard; });
    while (heard == 0)
        QCoreApplication::processEvents();
    for (auto _ : state) {
        const int before = heard;
        // Written through the second client while the listener sits on the first, so the callback
        // has to cross from one to the other.
        finish(other->db().updateDocument("teams", "T", { { "totalUsageCount", FieldValue::increment(qint64(1)) } }));
        while (heard == before)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    registration.remove();
}
BENCHMARK(BM_OtherClientToListenerLatency)->Unit(benchmark::kMillisecond)->Iterations(40);

} // namespace

int main(int argc, char** argv)
{
    // The application object must exist before any benchmark runs, as finish relies on its event
    // processing. No widgets are used, so no display is needed.
    QCoreApplication app(argc, argv);
    return runBenchmarks(argc, argv);
}
