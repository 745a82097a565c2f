// Two server instances writing one document at once: every increment and array union counts,
// and a deadlock between two transactions ends one of them as `aborted` (tried again whole).
#include "support/server/PgTestSupport.h"

#include "cloud/local/BackendCore.h"
#include "cloud/local/FunctionRegistry.h"
#include "server/store/PgDocumentStore.h"

#include <latch>
#include <thread>

using namespace cloud;
using namespace cloud::local;

namespace {

// What one server instance has: its own connection, store and backend logic.
struct Instance {
    Instance()
        : connection(PgTestSupport::databaseUrl())
        , store(connection)
        // The document model without the app's access rules: this is about the store's locking.
        , core(
              store, functions, [] { return QDateTime::currentDateTimeUtc(); },
              AccessRules(AccessRules::Mode::signedIn))
    {
    }

    server::PgConnection connection;
    server::PgDocumentStore store;
    FunctionRegistry functions;
    BackendCore core;
};

using PgConcurrencyTest = PgTestSupport::PgTest;

TEST_F(PgConcurrencyTest, incrementsAndUnionsFromTwoInstancesAtOnceAllCount)
{
    constexpr int writesEach = 150;
    const Actor owner { .uid = QStringLiteral("u1"), .email = {} };
    Instance first;
    Instance second;
    first.core.write(owner, { { WriteOperation::Kind::set, "users", "u1", { { "usageCount", 0 } }, {} } });

    std::latch start(2);
    const auto writer = [&](Instance& instance, const QString& tag) {
        start.arrive_and_wait();
        for (int i = 0; i < writesEach; ++i) {
            const FieldUpdates updates { { "usageCount", FieldValue::increment(qint64(1)) },
                { "seen", FieldValue::arrayUnion({ QStringLiteral("%1-%2").arg(tag).arg(i) }) } };
            instance.core.write(owner, { { WriteOperation::Kind::update, "users", "u1", {}, updates } });
        }
    };
    std::thread a([&] { writer(first, "a"); });
    std::thread b([&] { writer(second, "b"); });
    a.join();
    b.join();

    const DocumentSnapshot result = first.core.get(owner, "users", "u1");
    EXPECT_EQ(result.data.value("usageCount"), Value(qint64(2 * writesEach)));
    const ValueList* seen = cloud::valueAt(result.data, "seen").array();
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->size(), 2 * writesEach);
}

TEST_F(PgConcurrencyTest, twoTransactionsLockingInOppositeOrderEndOneAsAborted)
{
    Instance first;
    Instance second;
    first.store.begin();
    first.store.store("teams", "A", { { "n", 0 } });
    first.store.store("teams", "B", { { "n", 0 } });
    first.store.commit();

    std::latch bothHoldOne(2);
    std::atomic<int> aborted = 0;
    const auto crosswise = [&](Instance& instance, const QString& mine, const QString& theirs) {
        instance.store.begin();
        try {
            instance.store.load("teams", mine);
            bothHoldOne.arrive_and_wait();
            instance.store.load("teams", theirs);
            instance.store.store("teams", theirs, { { "n", 1 } });
            instance.store.commit();
        } catch (const CloudError& error) {
            EXPECT_EQ(error.code(), CloudError::aborted) << error.description().toStdString();
            ++aborted;
            instance.store.rollback();
        }
    };
    std::thread a([&] { crosswise(first, "A", "B"); });
    std::thread b([&] { crosswise(second, "B", "A"); });
    a.join();
    b.join();
    EXPECT_EQ(aborted.load(), 1);

    // The survivor's write is there; the loser's is not, and its connection works on.
    const int ones = int(first.store.load("teams", "A")->value("n") == Value(1))
        + int(first.store.load("teams", "B")->value("n") == Value(1));
    EXPECT_EQ(ones, 1);
    second.store.begin();
    second.store.store("teams", "C", { { "n", 2 } });
    second.store.commit();
    EXPECT_TRUE(first.store.load("teams", "C").has_value());
}

} // namespace
