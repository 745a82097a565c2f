// A transaction the store aborts (a lost serialization race or a deadlock) runs again as a whole.
#include "support/cloud/CountingSqliteStore.h"

#include "cloud/CloudError.h"
#include "cloud/local/BackendCore.h"
#include "cloud/local/FunctionContext.h"

#include <gtest/gtest.h>

using namespace cloud;
using namespace cloud::local;

namespace {

// One counter document, raised by a plain write or by the registered function, over a store that
// fails a chosen number of commits. An increment is used because a run applied twice would show at
// once as a count that is too high.
class BackendCoreRetryTest : public ::testing::Test {
protected:
    BackendCoreRetryTest()
    {
        m_functions.registerFunction("count", [](FunctionContext& context, const ValueMap&) -> Value {
            // The read after the update sees the update of the same transaction: starting from n =
            // 0 the function returns 1.
            context.update("counters", "c", { { "n", FieldValue::increment(qint64(1)) } });
            return context.get("counters", "c").data.value("n");
        });
    }

    void SetUp() override
    {
        m_core.write(m_actor, { { WriteOperation::Kind::set, "counters", "c", { { "n", 0 } }, {} } });
    }

    QList<DocumentChange> increment()
    {
        return m_core.write(m_actor,
            { { WriteOperation::Kind::update, "counters", "c", {}, { { "n", FieldValue::increment(qint64(1)) } } } });
    }
    Value stored() { return m_core.get(m_actor, "counters", "c").data.value("n"); }

    // The store and the registry come before the core that works on them, since members are built
    // in this order.
    CountingSqliteStore m_store;
    FunctionRegistry m_functions;
    BackendCore m_core { m_store, m_functions, [] { return QDateTime::currentDateTimeUtc(); },
        AccessRules(AccessRules::Mode::signedIn) };
    Actor m_actor { QStringLiteral("u1"), QStringLiteral("u1@example.com") };
};

TEST_F(BackendCoreRetryTest, abortedWritesRunAgainAndCountOnce)
{
    // The last round fails all attempts but one, the most the core can still recover from.
    for (int aborts = 0; aborts < BackendCore::maxAttempts; ++aborts) {
        SCOPED_TRACE(aborts);
        // Read anew in each round, because every successful round raises the counter. The reset of
        // begins comes after it, so only the increment's own transactions are counted.
        const Value before = stored();
        m_store.failingCommits = aborts;
        m_store.begins = 0;
        const QList<DocumentChange> changes = increment();
        // Each failed run opens a transaction, and so does the one that commits: two aborts make
        // three begins.
        EXPECT_EQ(m_store.begins, aborts + 1);
        EXPECT_EQ(changes.size(), 1);
        EXPECT_EQ(stored(), Value(*before.integer() + 1));
    }
}

TEST_F(BackendCoreRetryTest, givesUpWithTheStoresErrorAndWritesNothing)
{
    struct Case {
        CloudError::Code failure;
        int failingCommits;
        int expectedAttempts;
    };
    // With as many failures as attempts, the last permitted run fails too and the error reaches
    // the caller.
    const Case cases[] = {
        { CloudError::aborted, BackendCore::maxAttempts, BackendCore::maxAttempts },
        // Anything but a lost race is final at once.
        { CloudError::unavailable, 1, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failure);
        m_store.failure = c.failure;
        m_store.failingCommits = c.failingCommits;
        m_store.begins = 0;
        try {
            increment();
            ADD_FAILURE() << "the write should have failed";
        } catch (const CloudError& error) {
            EXPECT_EQ(error.domain(), CloudError::databaseDomain);
            EXPECT_EQ(error.code(), c.failure);
        }
        EXPECT_EQ(m_store.begins, c.expectedAttempts);
        // SetUp's value still stands after either case, so no failed run has left an increment
        // behind.
        EXPECT_EQ(stored(), Value(qint64(0)));
        m_store.failingCommits = 0;
    }
}

TEST_F(BackendCoreRetryTest, abortedFunctionRunsAgainFromAFreshStart)
{
    // Two runs fail and the third commits. Each starts again from n = 0, so the result is 1; work
    // carried over from the failed runs would make it 3.
    m_store.failingCommits = 2;
    QList<DocumentChange> changes;
    const Value result = m_core.call(m_actor, "count", {}, changes);
    EXPECT_EQ(result, Value(qint64(1)));
    EXPECT_EQ(stored(), Value(qint64(1)));
    // Only the changes of the run that committed are reported.
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes.first().after, (ValueMap { { "n", qint64(1) } }));
}

} // namespace
