// Writes an attacker sends, and what each backend answers: refused with the expected code and
// nothing written, while the writes the app makes of the same kind still pass.
#include "support/cloud/RulesWorld.h"

#include "cloud/TeamPeriod.h"
#include "cloud/local/UpdateOperators.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace cloud;
using namespace RulesTest;
using TestUtils::await;

namespace {

// U+D800 is the first half of a surrogate pair. Without its second half it stands for no character
// and has no valid UTF-8 form.
const QString lone = QString(QChar(0xD800));

// Half-open: integers(0, 3) holds 0, 1, 2, so integers(0, cap + 1) is one element over a cap.
// Empty when `to` is not above `from`.
ValueList integers(qint64 from, qint64 to)
{
    ValueList list;
    for (qint64 i = from; i < to; ++i)
        list.append(Value(i));
    return list;
}

// A team of the outsider's own whose current period began 40 days ago, so that a new period
// is due.
struct DueTeam {
    // Id and start are fixed once per object, so create(), next() and the later reads all speak of
    // the same team and the same period.
    QString id = newRecordId();
    QDateTime start = QDateTime::currentDateTime().addDays(-40);

    // Team and membership go in one batch: afterwards the outsider administers this team, so a
    // refusal on it cannot come from a missing role.
    void create(World& w) const
    {
        WriteBatch batch;
        batch.set(teams, id, TeamData::create(id, "Due", w.uid(Who::outsider), start).encode());
        batch.update(users, w.uid(Who::outsider),
            { { Key::User::teamId, id }, { Key::User::teamRole, toRaw(TeamRole::admin) } });
        await(w.db(Who::outsider).commit(batch));
    }
    // The day of the month of the current start is passed as the anchor day. 40 days are longer
    // than any month, so the start after it already lies in the past.
    QDateTime next() const { return TeamPeriod::nextStart(start, start.date().day()); }
};

// `write` starts the operation and hands back its task. World and DueTeam go in by reference, so
// both must outlive that task.
struct HostileCase {
    const char* name;
    int code;
    std::function<QCoro::Task<>(World&, const DueTeam&)> write;
};

// A coroutine: id and updates are taken by value so that its frame owns them. Reference parameters
// could dangle once the caller's temporaries are gone and the task is still suspended.
QCoro::Task<> updateTeam(World& w, Who who, QString teamId, FieldUpdates updates)
{
    co_await w.db(who).updateDocument(teams, std::move(teamId), std::move(updates));
}

// Targets the outsider's own user document, where the account may write, so these cases are
// refused for the value sent and expect invalidArgument instead of permissionDenied.
QCoro::Task<> updateOwn(World& w, FieldUpdates updates)
{
    co_await w.db(Who::outsider).updateDocument(users, w.uid(Who::outsider), std::move(updates));
}

// The cases run in this order against one world, so each relies on the ones before it having
// changed nothing.
const HostileCase hostileCases[] = {
    { "a stranger's batch that touches a team first, then its own document", CloudError::permissionDenied,
        [](World& w, const DueTeam&) -> QCoro::Task<> {
            // The forbidden update comes first and twenty allowed ones of 1000 characters each
            // follow. One refusal must undo the whole batch: no "filler" may show up in the
            // outsider's document.
            WriteBatch batch;
            batch.update(teams, w.teamId, { { Key::Team::name, "taken" } });
            for (int i = 0; i < 20; ++i)
                batch.update(users, w.uid(Who::outsider), { { "filler", QString(1000, QChar('a' + i)) } });
            co_await w.db(Who::outsider).commit(batch);
        } },
    { "a member sets the team's count to -5", CloudError::permissionDenied,
        [](World& w, const DueTeam&) {
            return updateTeam(w, Who::member, w.teamId, { { Key::Team::totalUsageCount, qint64(-5) } });
        } },
    { "an administrator sets the count to -5", CloudError::permissionDenied,
        [](World& w, const DueTeam& due) {
            return updateTeam(w, Who::outsider, due.id, { { Key::Team::totalUsageCount, qint64(-5) } });
        } },
    { "the count goes up by two", CloudError::permissionDenied,
        [](World& w, const DueTeam& due) {
            // Differs from the accepted write only in the step: an increment of 1 passes in
            // theAppsCountingPasses, 2 does not.
            return updateTeam(
                w, Who::outsider, due.id, { { Key::Team::totalUsageCount, FieldValue::increment(qint64(2)) } });
        } },
    { "a new period starts at 7", CloudError::permissionDenied,
        [](World& w, const DueTeam& due) {
            // The start is the one theAppsCountingPasses gets accepted; only the count is wrong, 7
            // where a new period has to begin at 1.
            return updateTeam(w, Who::outsider, due.id,
                { { Key::Team::totalUsageCount, qint64(7) }, { Key::Team::currentPeriodStart, Value(due.next()) } });
        } },
    { "a past period starts again at 1", CloudError::permissionDenied,
        [](World& w, const DueTeam& due) {
            // Here the count of 1 is right and the start is wrong: a month before the current one,
            // which would reset the count by going back.
            return updateTeam(w, Who::outsider, due.id,
                { { Key::Team::totalUsageCount, qint64(1) },
                    { Key::Team::currentPeriodStart, Value(due.start.addMonths(-1)) } });
        } },
    { "a period that has not begun starts at 1", CloudError::permissionDenied,
        [](World& w, const DueTeam&) {
            // `now` is read once so that the time and its anchor day agree even around midnight.
            const QDateTime now = QDateTime::currentDateTime();
            return updateTeam(w, Who::member, w.teamId,
                { { Key::Team::totalUsageCount, qint64(1) },
                    { Key::Team::currentPeriodStart, Value(TeamPeriod::nextStart(now, now.date().day())) } });
        } },
    { "an array union over the operator cap", CloudError::invalidArgument,
        [](World& w, const DueTeam&) {
            return updateOwn(w,
                { { "list", FieldValue::arrayUnion(integers(0, local::UpdateOperators::maxOperatorElements + 1)) } });
        } },
    { "an array removal over the operator cap", CloudError::invalidArgument,
        [](World& w, const DueTeam&) {
            return updateOwn(w,
                { { "list", FieldValue::arrayRemove(integers(0, local::UpdateOperators::maxOperatorElements + 1)) } });
        } },
    { "an array over the stored cap", CloudError::invalidArgument,
        [](World& w, const DueTeam&) {
            // A plain list instead of an operator, so the larger cap on stored arrays applies,
            // exceeded by one.
            return updateOwn(w, { { "list", integers(0, local::UpdateOperators::maxArrayElements + 1) } });
        } },
    { "a lone surrogate in a text", CloudError::invalidArgument,
        [](World& w, const DueTeam&) {
            return updateOwn(w, { { "note", QString("a" + lone + "b") } });
        } },
    { "a lone surrogate in a field name", CloudError::invalidArgument,
        [](World& w, const DueTeam&) {
            return updateOwn(w, { { QString("X" + lone), Value(QStringLiteral("text")) } });
        } },
    { "a lone surrogate in a collection", CloudError::invalidArgument,
        [](World& w, const DueTeam&) -> QCoro::Task<> {
            // WORKAROUND: g++ 12 rejects a braced map built inside a co_await expression.
            const ValueMap data { { "a", 1 } };
            // The malformed name has to be noticed before the question of access: the expected
            // code is invalidArgument, not permissionDenied.
            co_await w.db(Who::outsider).setDocument(users + lone, w.uid(Who::outsider), data);
        } },
    { "a lone surrogate in a document id", CloudError::invalidArgument,
        [](World& w, const DueTeam&) -> QCoro::Task<> {
            // A read, not a write: ids are checked on this path too.
            co_await w.db(Who::outsider).getDocument(users, "X" + lone);
        } },
};

// Every test runs once per backend, with a new store, world and due team each time.
class HostileWritesTest : public ::testing::TestWithParam<RulesBackend> {
protected:
    void SetUp() override
    {
        // The order matters: the world is built on the store, and the due team is written through
        // the world. The members are declared in the same order, so the world is destroyed before
        // its store.
        m_store = GetParam().make();
        m_world = std::make_unique<World>(*m_store);
        m_due.create(*m_world);
    }

    // Reads with the rights of `who`, so pass an account that may read the document.
    ValueMap stored(Who who, const QString& collection, const QString& id)
    {
        return await(m_world->db(who).getDocument(collection, id)).data;
    }

    std::unique_ptr<RulesStore> m_store;
    std::unique_ptr<World> m_world;
    DueTeam m_due;
};

// The three documents are read before the first case and compared after the last, so a partial
// write by any case shows up at the end.
TEST_P(HostileWritesTest, eachIsRefusedAndWritesNothing)
{
    World& w = *m_world;
    const ValueMap team = stored(Who::admin, teams, w.teamId);
    const ValueMap due = stored(Who::outsider, teams, m_due.id);
    const ValueMap own = stored(Who::outsider, users, w.uid(Who::outsider));
    for (const HostileCase& hostile : hostileCases) {
        SCOPED_TRACE(hostile.name);
        // Empty when the write went through; the assertion then ends the test, since there is no
        // error to look into.
        const std::optional<CloudError> error = CloudTestSupport::failureOf(hostile.write(w, m_due));
        ASSERT_TRUE(error) << "accepted";
        EXPECT_EQ(error->code(), hostile.code) << error->description().toStdString();
        // Plain words, never what a database said.
        for (const char* internal : { "ERROR:", "22P02", "documents_pkey", "SQL" })
            EXPECT_FALSE(error->localizedDescription().contains(QLatin1String(internal)))
                << error->localizedDescription().toStdString();
    }
    EXPECT_EQ(stored(Who::admin, teams, w.teamId), team);
    EXPECT_EQ(stored(Who::outsider, teams, m_due.id), due);
    EXPECT_EQ(stored(Who::outsider, users, w.uid(Who::outsider)), own);
}

// The increment the app makes within a period, and the start of the next period at one.
TEST_P(HostileWritesTest, theAppsCountingPasses)
{
    World& w = *m_world;
    await(w.db(Who::member)
              .updateDocument(teams, w.teamId, { { Key::Team::totalUsageCount, FieldValue::increment(qint64(1)) } }));
    EXPECT_EQ(stored(Who::member, teams, w.teamId).value(Key::Team::totalUsageCount), Value(qint64(1)));

    // Count and start have to change in the same update. The increment after it then counts within
    // the new period: 1 becomes 2 and the start stays.
    await(w.db(Who::outsider)
              .updateDocument(teams, m_due.id,
                  { { Key::Team::totalUsageCount, qint64(1) }, { Key::Team::currentPeriodStart, Value(m_due.next()) },
                      { Key::Team::updatedAt, Value(QDateTime::currentDateTime()) } }));
    await(w.db(Who::outsider)
              .updateDocument(teams, m_due.id, { { Key::Team::totalUsageCount, FieldValue::increment(qint64(1)) } }));
    const ValueMap due = stored(Who::outsider, teams, m_due.id);
    EXPECT_EQ(due.value(Key::Team::totalUsageCount), Value(qint64(2)));
    EXPECT_EQ(due.value(Key::Team::currentPeriodStart), Value(m_due.next()));
}

// With caps of 100 stored and 10 per operator, say: 0-94 are stored, the union brings 90-99, and
// exactly 0-99 result. The operator cap must be even, or the halves round down and the union ends
// one over the stored cap.
TEST_P(HostileWritesTest, largeLegalArrayOperationsAreExact)
{
    using local::UpdateOperators;
    World& w = *m_world;
    const qint64 stored = UpdateOperators::maxArrayElements - UpdateOperators::maxOperatorElements / 2;
    await(w.db(Who::outsider).updateDocument(users, w.uid(Who::outsider), { { "list", integers(0, stored) } }));
    // Half of the elements are there already, half are new.
    const qint64 from = stored - UpdateOperators::maxOperatorElements / 2;
    await(w.db(Who::outsider)
              .updateDocument(users, w.uid(Who::outsider),
                  { { "list", FieldValue::arrayUnion(integers(from, from + UpdateOperators::maxOperatorElements)) } }));
    // `this->` is needed because the local number `stored` hides the fixture's method.
    EXPECT_EQ(this->stored(Who::outsider, users, w.uid(Who::outsider)).value("list"),
        Value(integers(0, UpdateOperators::maxArrayElements)));

    // Takes a full operator's worth off the front; in the example 0-9 go and 10-99 remain, in
    // order.
    await(w.db(Who::outsider)
              .updateDocument(users, w.uid(Who::outsider),
                  { { "list", FieldValue::arrayRemove(integers(0, UpdateOperators::maxOperatorElements)) } }));
    EXPECT_EQ(this->stored(Who::outsider, users, w.uid(Who::outsider)).value("list"),
        Value(integers(UpdateOperators::maxOperatorElements, UpdateOperators::maxArrayElements)));
}

// -0.0 == 0 is true, so comparing values would miss a lost sign; signbit tells them apart. The
// value must also still be a real, which is asserted before it is dereferenced.
TEST_P(HostileWritesTest, negativeZeroComesBackWithItsSign)
{
    World& w = *m_world;
    await(w.db(Who::outsider).updateDocument(users, w.uid(Who::outsider), { { "z", -0.0 } }));
    const Value z = stored(Who::outsider, users, w.uid(Who::outsider)).value("z");
    ASSERT_TRUE(z.real());
    EXPECT_TRUE(*z.real() == 0 && std::signbit(*z.real()));
}

// The backend's name becomes part of the test name, so it has to be unique and made of characters
// GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(Backends, HostileWritesTest, ::testing::ValuesIn(rulesBackends()),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
