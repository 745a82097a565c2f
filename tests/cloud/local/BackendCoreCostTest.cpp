// What a write may cost: the caps on a document's fields and depth and on a batch's array work are
// judged before the rules, and a batch touches each document once however many writes it holds.
// Counted in the store's reads and writes, never timed.
#include "support/cloud/CountingSqliteStore.h"

#include "cloud/CloudError.h"
#include "cloud/local/BackendCore.h"

#include <gtest/gtest.h>

#include <optional>

using namespace cloud;
using namespace cloud::local;

namespace {

constexpr qint64 maxFields = 200;
constexpr int maxDepth = 4;
constexpr qint64 maxArrayWork = 1000;

const Actor owner { QStringLiteral("owner"), QStringLiteral("owner@example.com") };

ValueMap ownDocument()
{
    return { { "uid", "owner" }, { "email", "owner@example.com" } };
}

// The owner's document with `count` fields in all.
ValueMap documentOf(qint64 count, const QString& prefix = QStringLiteral("f"))
{
    ValueMap document = ownDocument();
    for (qint64 i = document.size(); i < count; ++i)
        document.insert(prefix + QString::number(i), qint64(i));
    return document;
}

// A map `levels` deep, counting itself.
Value nested(int levels)
{
    Value value(qint64(1));
    for (int i = 0; i < levels; ++i)
        value = ValueMap { { "n", value } };
    return value;
}

WriteOperation set(const ValueMap& data)
{
    return { WriteOperation::Kind::set, "users", "owner", data, {} };
}

WriteOperation update(const FieldUpdates& updates)
{
    return { WriteOperation::Kind::update, "users", "owner", {}, updates };
}

// `writes` updates of the owner's document, each adding `fields` new fields.
QList<WriteOperation> growingBatch(int writes, int fields)
{
    QList<WriteOperation> batch;
    for (int w = 0; w < writes; ++w) {
        FieldUpdates updates;
        for (int f = 0; f < fields; ++f)
            updates.insert(QStringLiteral("w%1f%2").arg(w).arg(f), qint64(f));
        batch.append(update(updates));
    }
    return batch;
}

QList<WriteOperation> arrayUnions(int writes)
{
    QList<WriteOperation> batch;
    for (int w = 0; w < writes; ++w)
        batch.append(update({ { "list", FieldValue::arrayUnion({ Value(qint64(100000 + w)) }) } }));
    return batch;
}

class BackendCoreCostTest : public ::testing::Test {
protected:
    void store(const ValueMap& data) { m_core.write(Actor::backend(), { set(data) }); }

    CountingSqliteStore m_store;
    FunctionRegistry m_functions;
    BatchLimits m_limits = [] {
        BatchLimits limits;
        limits.maxDocumentFields = maxFields;
        limits.maxDocumentDepth = maxDepth;
        limits.maxArrayWork = maxArrayWork;
        return limits;
    }();
    BackendCore m_core { m_store, m_functions, [] { return QDateTime::currentDateTimeUtc(); },
        AccessRules(AccessRules::Mode::app), m_limits };
};

TEST_F(BackendCoreCostTest, aWritePastACapIsRefusedBeforeTheRulesAndTheLargestLawfulOnePasses)
{
    ValueList longList;
    for (int i = 0; i < 150; ++i)
        longList.append(qint64(i));
    const struct {
        const char* name;
        // The owner's document before the batch (none: as the fixture leaves it).
        std::optional<ValueMap> stored;
        QList<WriteOperation> batch;
        // Refused for a cap, or written.
        bool refused;
        // The store's reads of the batch at most, and its writes: a refusal of the request alone
        // reads nothing.
        int loads;
        int stores;
    } cases[] = {
        { "a document of more fields than the cap", std::nullopt, { set(documentOf(maxFields + 1)) }, true, 0, 0 },
        { "fields of nested maps and array elements count too", std::nullopt, { set([] {
             ValueMap data = documentOf(maxFields - 10);
             data.insert("inner", documentOf(10));
             return data;
         }()) },
            true, 0, 0 },
        { "nested deeper than the cap", std::nullopt, { set({ { "uid", "owner" }, { "deep", nested(maxDepth) } }) },
            true, 0, 0 },
        { "an update that brings more fields than the cap", std::nullopt,
            { update({ { "m", documentOf(maxFields) } }) }, true, 0, 0 },
        { "a one-field update of a document at the cap", documentOf(maxFields), { update({ { "one", 1 } }) }, true, 1,
            0 },
        // The rules refuse every write that changes "uid"; the cap answers first.
        { "a write the rules refuse, past the cap", std::nullopt, { set([] {
             ValueMap data = documentOf(maxFields + 1);
             data.insert("uid", "someone else");
             return data;
         }()) },
            true, 0, 0 },
        { "many writes to one document, each within the cap, past it together", std::nullopt, growingBatch(50, 4), true,
            1, 0 },
        { "array operations of one batch past their work", ValueMap { { "uid", "owner" }, { "list", longList } },
            arrayUnions(10), true, 1, 0 },
        { "a document at every cap", std::nullopt, { set([] {
             ValueMap data = documentOf(maxFields - maxDepth);
             data.insert("deep", nested(maxDepth - 1));
             return data;
         }()) },
            false, 1, 1 },
        { "many writes to one document, within the cap together", std::nullopt, growingBatch(49, 4), false, 1, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store(c.stored.value_or(ownDocument()));
        const ValueMap before = m_core.get(owner, "users", "owner").data;
        m_store.loads = 0;
        m_store.stores = 0;
        try {
            m_core.write(owner, c.batch);
            EXPECT_FALSE(c.refused) << "written";
        } catch (const CloudError& error) {
            EXPECT_TRUE(c.refused) << error.localizedDescription().toStdString();
            EXPECT_EQ(error.code(), CloudError::invalidArgument);
        }
        EXPECT_LE(m_store.loads, c.loads);
        EXPECT_EQ(m_store.stores, c.stores);
        if (c.refused) {
            EXPECT_EQ(m_core.get(owner, "users", "owner").data, before);
        }
    }
}

} // namespace

namespace {

TEST_F(BackendCoreCostTest, aBatchStopsReadingAtItsByteBudget)
{
    const QString text(1500, QLatin1Char('x'));
    QList<WriteOperation> batch;
    for (const char* id : { "a", "b", "c", "d" }) {
        m_core.write(Actor::backend(), { { WriteOperation::Kind::set, "feedbacks", id, { { "text", text } }, {} } });
        batch.append({ WriteOperation::Kind::update, "feedbacks", id, {}, { { "n", 1 } } });
    }
    BatchLimits limits = m_limits;
    limits.maxBatchBytes = 4000;
    BackendCore core(
        m_store, m_functions, [] { return QDateTime::currentDateTimeUtc(); }, AccessRules(AccessRules::Mode::app),
        limits);
    m_store.loads = 0;
    try {
        core.write(owner, batch);
        ADD_FAILURE() << "written";
    } catch (const CloudError& error) {
        EXPECT_EQ(error.code(), CloudError::invalidArgument);
    }
    // The third document read passes the budget; the fourth is never read.
    EXPECT_EQ(m_store.loads, 3);
}

} // namespace
