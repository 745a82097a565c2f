// What a client batch may cost before and after it takes locks: batches that can never pass are
// refused before their transaction begins, and a running batch stops at its time and byte budget.
#include "support/cloud/CountingSqliteStore.h"

#include "cloud/CloudError.h"
#include "cloud/local/BackendCore.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace cloud;
using namespace cloud::local;

namespace {

// SetUp lists this uid as both member and admin of team T. The stranger below gets a user document
// but no team, so the two stand for the allowed and the refused side.
const Actor admin { QStringLiteral("admin"), QStringLiteral("admin@example.com") };
const Actor stranger { QStringLiteral("stranger"), QStringLiteral("stranger@example.com") };

WriteOperation update(const QString& collection, const QString& id, const FieldUpdates& updates)
{
    // An update fills the last slot with its field changes and leaves the whole-document slot
    // empty; set() below does the reverse.
    return { WriteOperation::Kind::update, collection, id, {}, updates };
}

WriteOperation set(const QString& collection, const QString& id, const ValueMap& data)
{
    return { WriteOperation::Kind::set, collection, id, data, {} };
}

class BackendCoreLimitsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Read once, so that the anchor day and the period start agree even if the day changes
        // while the fixture is built.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        m_core.write(Actor::backend(),
            { set("teams", "T",
                  { { "teamId", "T" }, { "memberIds", ValueList { "admin" } }, { "adminIds", ValueList { "admin" } },
                      { "totalUsageCount", qint64(0) }, { "billingAnchorDay", qint64(now.date().day()) },
                      { "currentPeriodStart", Value(now) } }),
                set("users", "admin", { { "uid", "admin" }, { "teamId", "T" }, { "teamRole", "admin" } }) });
        // A batch of its own keeps the seeding at two writes a batch at most, the number that fits
        // into 2.5 s of the ticking clock.
        m_core.write(Actor::backend(), { set("users", "stranger", { { "uid", "stranger" } }) });
        // The seeding has opened transactions of its own; from here on only those of the test
        // count.
        m_store.begins = 0;
    }

    // Each call of the budget's clock moves it on by one second.
    std::chrono::steady_clock::time_point tick() { return m_time += std::chrono::seconds(1); }

    CountingSqliteStore m_store;
    FunctionRegistry m_functions;
    // Starts at the clock's epoch and moves only through tick(). Like the store and the registry,
    // it is declared before the core, which uses it.
    std::chrono::steady_clock::time_point m_time;
    // Two clocks are at work. The first lambda gives the real time of day, while the one inside
    // the limits is tick(), so the time budget runs out after a fixed number of calls and no test
    // has to sleep.
    BackendCore m_core { m_store, m_functions, [] { return QDateTime::currentDateTimeUtc(); },
        AccessRules(AccessRules::Mode::app),
        BatchLimits { 4000, std::chrono::milliseconds(2500), [this] { return tick(); } } };
};

TEST_F(BackendCoreLimitsTest, aBatchThatCanNeverPassIsRefusedBeforeItsTransaction)
{
    // Each case fails on what the actor, the path or the kind of write tells. In the first one the
    // stranger's second write is to the stranger's own document, yet the refused first write takes
    // the whole batch with it.
    const struct {
        const char* name;
        Actor actor;
        QList<WriteOperation> batch;
    } cases[] = {
        { "a team the actor is not a member of, first in the batch", stranger,
            { update("teams", "T", { { "name", "mine" } }), update("users", "stranger", { { "n", 1 } }) } },
        { "another account's document", stranger, { update("users", "admin", { { "teamRole", "member" } }) } },
        { "a collection nobody may write", admin, { set("secrets", "s", { { "a", 1 } }) } },
        { "deleting a team", admin, { { WriteOperation::Kind::remove, "teams", "T", {}, {} } } },
        { "deleting one's own document", stranger, { { WriteOperation::Kind::remove, "users", "stranger", {}, {} } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_store.begins = 0;
        try {
            m_core.write(c.actor, c.batch);
            // A non-fatal failure, so the remaining cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const CloudError& error) {
            EXPECT_EQ(error.code(), CloudError::permissionDenied);
        }
        // The error code alone would not tell an early refusal from a late one; a count of zero
        // shows that no transaction was opened.
        EXPECT_EQ(m_store.begins, 0);
    }
    // The administrator's own write to the team still goes through.
    m_core.write(admin, { update("teams", "T", { { "name", "ours" } }) });
    // The counterpart to the refusals: team T can be written by an actor who has the right to, so
    // the first case failed because of its actor.
    EXPECT_EQ(m_core.get(admin, "teams", "T").data.value("name"), Value("ours"));
}

TEST_F(BackendCoreLimitsTest, aBatchStopsAtItsTimeAndByteBudget)
{
    // Two writes fit in 2.5 s of the ticking clock; the third starts after it.
    m_core.write(
        stranger, { update("users", "stranger", { { "n", 1 } }), update("users", "stranger", { { "n", 2 } }) });
    try {
        m_core.write(stranger,
            { update("users", "stranger", { { "n", 3 } }), update("users", "stranger", { { "n", 4 } }),
                update("users", "stranger", { { "n", 5 } }) });
        ADD_FAILURE() << "accepted";
    } catch (const CloudError& error) {
        EXPECT_EQ(error.code(), CloudError::deadlineExceeded);
    }
    // The value of the earlier, finished batch. The refused batch had already got past n = 3 and n
    // = 4 when its time ran out, and neither may remain.
    EXPECT_EQ(m_core.get(stranger, "users", "stranger").data.value("n"), Value(2));

    // The document as the batch leaves it counts once: 4.2 kB, past the 4 kB of the batch.
    const QString text(2100, QLatin1Char('x'));
    // Each text alone is below 4000 bytes and only both together, 4200, are above it. With just
    // two writes the time budget holds, so the error has to be the one for size.
    try {
        m_core.write(stranger,
            { update("users", "stranger", { { "a", text } }), update("users", "stranger", { { "b", text } }) });
        ADD_FAILURE() << "accepted";
    } catch (const CloudError& error) {
        EXPECT_EQ(error.code(), CloudError::invalidArgument);
    }
    // The first write would have fitted by itself; its absence shows that the batch was undone as
    // a whole.
    EXPECT_FALSE(m_core.get(stranger, "users", "stranger").data.contains("a"));
}

// A text with an unpaired surrogate has no UTF-8 form: stored, it would turn into another text
// ("X?") and name another document.
TEST_F(BackendCoreLimitsTest, textsThatAreNotUnicodeNeverReachTheStore)
{
    // The backend's own actor makes the attempts, so the refusals cannot come from the rules that
    // bind a client.
    const Actor backend = Actor::backend();
    // 0xD800 is the first half of a surrogate pair with no second half after it; 0xDC00 below is a
    // second half with no first half before it. Both kinds must be caught.
    const QString high = QStringLiteral("X") + QChar(0xD800);
    const QString low = QStringLiteral("X") + QChar(0xDC00);
    // This is the document a lossy conversion of the broken id would hit. Its v = 1 is checked
    // again at the end.
    m_core.write(backend, { set("c", "X?", { { "v", 1 } }) });
    // The broken text takes each place in turn: document id, collection, field name, field value,
    // a key inside an array operand, the id of a read and the value of a query.
    const std::function<void()> attempts[] = {
        [&] {
            m_core.write(backend, { set("c", high, { { "v", 2 } }) });
        },
        [&] {
            m_core.write(backend, { set(high, "X?", { { "v", 2 } }) });
        },
        [&] {
            m_core.write(backend, { set("c", "X?", { { high, 2 } }) });
        },
        [&] {
            m_core.write(backend, { update("c", "X?", { { "v", low } }) });
        },
        [&] {
            // The bad key sits in a map inside the operand of an array operation, so a check of
            // plain field values alone would not find it.
            m_core.write(
                backend, { update("c", "X?", { { "v", FieldValue::arrayUnion({ ValueMap { { low, 1 } } }) } }) });
        },
        [&] { m_core.get(backend, "c", low); },
        [&] { m_core.query(backend, Query("c").whereEqualTo("v", high)); },
    };
    for (const auto& attempt : attempts) {
        try {
            attempt();
            ADD_FAILURE() << "accepted";
        } catch (const CloudError& error) {
            EXPECT_EQ(error.code(), CloudError::invalidArgument);
        }
    }
    // Had one of the writes slipped through under the converted name, v would be 2 or a further
    // field would be here.
    EXPECT_EQ(m_core.get(backend, "c", "X?").data, (ValueMap { { "v", 1 } }));

    // Negative zero has to keep its sign through the store.
    m_core.write(backend, { set("c", "zero", { { "z", -0.0 } }) });
    const Value z = m_core.get(backend, "c", "zero").data.value("z");
    // Stops the test before the dereference below, and shows that the value came back as a double
    // and not as an integer.
    ASSERT_TRUE(z.real());
    // The sign bit is read because -0.0 == 0.0 holds, so a comparison would pass even with the
    // sign lost.
    EXPECT_TRUE(std::signbit(*z.real()));
}

} // namespace
