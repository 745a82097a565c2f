// The document store contract, run against the embedded SQLite store and the PostgreSQL one
// (so the server's store keeps what the app's store does), then what only PostgreSQL has.
#include "support/server/StoreContractTest.h"

#include "server/store/PgDocumentStore.h"
#include "server/store/PgSchema.h"

#include <QTimeZone>

#include <cmath>
#include <limits>

using namespace cloud;
using PgTestSupport::codeOf;

namespace {

// Runs each TEST_P below against both stores through the one local::DocumentStore interface, so an
// expectation written once holds for either. Tests write through put(), which commits, and read
// back through m_store or idsOf(); tests about transactions call begin(), remove(), commit() or
// rollback() on the store themselves.
class DocumentStoreContractTest : public PgTestSupport::StoreContractTest<local::DocumentStore> {
protected:
    std::unique_ptr<local::DocumentStore> postgresStore(server::PgConnection& connection) override
    {
        return std::make_unique<server::PgDocumentStore>(connection);
    }

    // Writes one document in a transaction of its own, replacing what was stored under that id. It
    // must not be called between begin() and commit(), since it begins a transaction itself.
    void put(const QString& collection, const QString& id, const ValueMap& data)
    {
        m_store->begin();
        m_store->store(collection, id, data);
        m_store->commit();
    }

    // Keeps the order in which the store returned the documents, so comparing with a list checks
    // the sorting as well as the matches.
    QStringList idsOf(const Query& query)
    {
        QStringList ids;
        for (const DocumentSnapshot& snapshot : m_store->query(query)) {
            EXPECT_EQ(snapshot.collection, query.collection());
            EXPECT_TRUE(snapshot.exists);
            ids.append(snapshot.id);
        }
        return ids;
    }
};

// The zone is fixed to UTC so that no expectation depends on the machine's time zone. Negative
// values lie before 1970: at(-86400001) is 1969-12-30 23:59:59.999.
QDateTime at(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
}

// The name is the trace label, the document id and the field name in the combined document, so it
// must be unique and must not be "all".
struct KindCase {
    const char* name;
    Value value;
};

// Stores each value alone under the field "v", then all of them together in one document, where
// each sits beside the other kinds.
TEST_P(DocumentStoreContractTest, everyKindRoundTripsExactly)
{
    // Three characters long; a store that stopped at the U+0000 would give back only "a".
    const QString nul = QStringLiteral("a") + QChar(0) + QStringLiteral("b");
    // Picked where a plain JSON number or a double would lose something: 3.0 must not return as
    // the integer 3, and 2^53 + 1 = 9007199254740993 would become 9007199254740992 on its way
    // through a double.
    const std::vector<KindCase> cases = {
        { "null", Value() },
        { "true", true },
        { "false", false },
        { "zero", qint64(0) },
        { "largest integer", std::numeric_limits<qint64>::max() },
        { "smallest integer", std::numeric_limits<qint64>::min() },
        { "integer a double cannot hold", (qint64(1) << 53) + 1 },
        { "integral double", 3.0 },
        { "tenth", 0.1 },
        { "huge double", 1e300 },
        { "smallest subnormal", std::numeric_limits<double>::denorm_min() },
        { "infinity", std::numeric_limits<double>::infinity() },
        { "minus infinity", -std::numeric_limits<double>::infinity() },
        { "empty string", QString() },
        { "unicode", QStringLiteral("äöü 日本語 🙂 \"quoted\" \\ \n\t") },
        { "string holding U+0000", nul },
        { "string that looks like a number", QStringLiteral("42") },
        { "timestamp", at(1765432109876) },
        { "timestamp before 1970", at(-86400001) },
        { "empty array", ValueList {} },
        { "mixed array", ValueList { 1, "two", 3.5, at(5), Value(), ValueList { ValueMap {} } } },
        { "empty map", ValueMap {} },
        { "nested map", ValueMap { { "nested", ValueMap { { "deep", true } } }, { "n", 2 } } },
        // Maps shaped like the way a store may mark kinds JSON lacks must stay maps.
        { "map like a double", ValueMap { { "d", "1.5" } } },
        { "map like a timestamp", ValueMap { { "t", qint64(1765432109876) } } },
        { "map like a map", ValueMap { { "m", ValueMap {} } } },
        { "map like a marked string", ValueMap { { "z", "YQBi" } } },
        { "array of marked-looking maps", ValueList { ValueMap { { "d", 1.5 } }, ValueMap { { "$type", "int" } } } },
    };
    ValueMap all;
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ValueMap document { { "v", c.value } };
        put("kinds", QString::fromUtf8(c.name), document);
        const std::optional<ValueMap> stored = m_store->load("kinds", QString::fromUtf8(c.name));
        // Ends the whole test when the document is missing, because the lines below dereference
        // the optional.
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(*stored, document);
        // Checked apart from the equality above, so that a value returning as another kind fails
        // whatever Value's comparison makes of the two.
        EXPECT_EQ(stored->value("v").kind(), c.value.kind());
        all.insert(QString::fromUtf8(c.name), c.value);
    }
    put("kinds", "all", all);
    EXPECT_EQ(m_store->load("kinds", "all"), all);
}

// Kept out of the table above because equality cannot judge these two: -0.0 compares equal to 0.0,
// and NaN is unequal even to itself. The sign bit and isnan() are asked instead.
TEST_P(DocumentStoreContractTest, doublesKeepNegativeZeroAndNaN)
{
    put("kinds", "d", { { "negativeZero", -0.0 }, { "nan", std::numeric_limits<double>::quiet_NaN() } });
    const ValueMap stored = m_store->load("kinds", "d").value();
    // Both fields must still be doubles before they are dereferenced; a negative zero that came
    // back as the integer 0 would stop here.
    ASSERT_TRUE(cloud::valueAt(stored, "negativeZero").real());
    EXPECT_TRUE(std::signbit(*cloud::valueAt(stored, "negativeZero").real()));
    ASSERT_TRUE(cloud::valueAt(stored, "nan").real());
    EXPECT_TRUE(std::isnan(*cloud::valueAt(stored, "nan").real()));
}

// The expected ids are in result order, not just a set.
struct QueryCase {
    const char* name;
    Query query;
    QStringList ids;
};

// The documents are near misses of one another: they differ in letter case, a trailing space, the
// kind of a value or how deep the text lies. A filter that compares loosely therefore returns an
// id too many.
TEST_P(DocumentStoreContractTest, queriesCompareTopLevelStringsExactly)
{
    const QString nul = QStringLiteral("x") + QChar(0) + QStringLiteral("y");
    put("invitations", "b", { { "email", "a@example.com" }, { "status", "pending" }, { "teamId", "T1" } });
    put("invitations", "a", { { "email", "a@example.com" }, { "status", "accepted" }, { "teamId", "T1" } });
    put("invitations", "c", { { "email", "A@example.com" }, { "status", "pending" }, { "teamId", "T2" } });
    put("invitations", "d", { { "email", "a@example.com " }, { "status", "pending" } });
    // The address is present here, but inside an array, and in "f" inside a map. Neither may
    // match, as a filter compares the top-level value itself.
    put("invitations", "e", { { "email", ValueList { "a@example.com" } }, { "status", "pending" } });
    put("invitations", "f",
        { { "email", ValueMap { { "inner", "a@example.com" } } }, { "count", 5 }, { "flag", true } });
    // The text "5" against the integer 5 in "f": asking for "5" must find "g" alone.
    put("invitations", "g", { { "email", nul }, { "count", "5" } });
    // Stored before "Z", yet expected after it: ids sort by code unit, so Z (U+005A), c (U+0063),
    // é (U+00E9). A language-aware order would put é next to e, and insertion order would give c,
    // é, Z.
    put("invitations", "é", { { "teamId", "T2" } });
    put("invitations", "Z", { { "teamId", "T2" } });
    // Would match several of the filters below, so it shows up if a query reaches beyond its
    // collection.
    put("teams", "t", { { "email", "a@example.com" }, { "status", "pending" } });
    const Query invitations("invitations");

    // Filters on one query must all hold. The email alone finds "a" and "b", and adding the status
    // "pending" leaves "b"; two different values for one field can match nothing.
    const std::vector<QueryCase> cases = {
        { "every document without filters", invitations, { "Z", "a", "b", "c", "d", "e", "f", "g", "é" } },
        { "one field", invitations.whereEqualTo("email", "a@example.com"), { "a", "b" } },
        { "two fields", invitations.whereEqualTo("email", "a@example.com").whereEqualTo("status", "pending"), { "b" } },
        { "three fields",
            invitations.whereEqualTo("teamId", "T1")
                .whereEqualTo("email", "a@example.com")
                .whereEqualTo("status", "pending"),
            { "b" } },
        { "case counts", invitations.whereEqualTo("email", "A@example.com"), { "c" } },
        { "spaces count", invitations.whereEqualTo("email", "a@example.com "), { "d" } },
        { "an integer is not its text", invitations.whereEqualTo("count", "5"), { "g" } },
        { "a bool is not its text", invitations.whereEqualTo("flag", "true"), {} },
        { "text holding U+0000", invitations.whereEqualTo("email", nul), { "g" } },
        { "missing field", invitations.whereEqualTo("nothing", "x"), {} },
        { "one field asked twice alike",
            invitations.whereEqualTo("status", "pending").whereEqualTo("status", "pending"), { "b", "c", "d", "e" } },
        { "one field asked twice differently",
            invitations.whereEqualTo("status", "pending").whereEqualTo("status", "accepted"), {} },
        { "field name holding U+0000", invitations.whereEqualTo(QStringLiteral("a") + QChar(0), "x"), {} },
        { "ordered like QString", invitations.whereEqualTo("teamId", "T2"), { "Z", "c", "é" } },
        { "other collection", Query("teams").whereEqualTo("email", "a@example.com"), { "t" } },
        { "empty collection", Query("nothing"), {} },
    };
    for (const QueryCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(idsOf(c.query), c.ids);
    }
    // The documents come back whole.
    const QList<DocumentSnapshot> found = m_store->query(invitations.whereEqualTo("status", "accepted"));
    // Guards the access to found[0] below.
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].data, (ValueMap { { "email", "a@example.com" }, { "status", "accepted" }, { "teamId", "T1" } }));
}

// A document must be found by its present values only: after the second put() the old status no
// longer leads to it, and after remove() neither does the new one.
TEST_P(DocumentStoreContractTest, queriesFollowReplacementAndRemoval)
{
    put("invitations", "i", { { "status", "pending" } });
    put("invitations", "i", { { "status", "accepted" } });
    EXPECT_EQ(idsOf(Query("invitations").whereEqualTo("status", "pending")), QStringList {});
    EXPECT_EQ(idsOf(Query("invitations").whereEqualTo("status", "accepted")), QStringList { "i" });
    m_store->begin();
    m_store->remove("invitations", "i");
    m_store->commit();
    EXPECT_EQ(idsOf(Query("invitations").whereEqualTo("status", "accepted")), QStringList {});
}

// The kept document is overwritten and then removed in the same transaction, so the rollback has
// to bring back the committed state and not merely undo the last step.
TEST_P(DocumentStoreContractTest, rollbackDiscardsEveryWriteOfTheTransaction)
{
    put("teams", "kept", { { "name", "old" } });
    m_store->begin();
    m_store->store("teams", "kept", { { "name", "new" } });
    m_store->store("teams", "created", { { "name", "x" } });
    m_store->remove("teams", "kept");
    EXPECT_FALSE(m_store->load("teams", "kept").has_value()); // the transaction sees its own writes
    m_store->rollback();
    EXPECT_EQ(m_store->load("teams", "kept"), (ValueMap { { "name", "old" } }));
    EXPECT_FALSE(m_store->load("teams", "created").has_value());
    // A query must agree with the single loads, without the created document.
    EXPECT_EQ(idsOf(Query("teams")), QStringList { "kept" });
}

TEST_P(DocumentStoreContractTest, removingAMissingDocumentChangesNothing)
{
    put("teams", "t", { { "name", "x" } });
    m_store->begin();
    m_store->remove("teams", "missing");
    // The id exists, but in "teams"; a removal that matched on the id alone would delete that
    // document.
    m_store->remove("users", "t");
    m_store->commit();
    EXPECT_EQ(idsOf(Query("teams")), QStringList { "t" });
    EXPECT_FALSE(m_store->load("teams", "missing").has_value());
}

INSTANTIATE_TEST_SUITE_P(Stores, DocumentStoreContractTest, PgTestSupport::bothStores(), PgTestSupport::storeName);

// What only the PostgreSQL store has: versions, the schema, refusals PostgreSQL needs.
class PgDocumentStoreTest : public PgTestSupport::PgTest {
protected:
    // A skip in the base SetUp() returns only from that function, so it is asked for here before
    // m_connection is used.
    void SetUp() override
    {
        PgTest::SetUp();
        if (!IsSkipped())
            m_store = std::make_unique<server::PgDocumentStore>(*m_connection);
    }

    // Commits before returning, so each call counts as a separate write with its own version.
    void put(const QString& collection, const QString& id, const ValueMap& data)
    {
        m_store->begin();
        m_store->store(collection, id, data);
        m_store->commit();
    }

    void remove(const QString& collection, const QString& id)
    {
        m_store->begin();
        m_store->remove(collection, id);
        m_store->commit();
    }

    std::unique_ptr<server::PgDocumentStore> m_store;
};

// Versions are compared with "greater than", not by exact steps, because writes to other documents
// may take numbers in between, as the one to "users" does here.
TEST_F(PgDocumentStoreTest, everyWriteGetsAHigherVersionAlsoAcrossDeleteAndRecreate)
{
    put("teams", "t", { { "n", 1 } });
    const qint64 first = m_store->loadVersioned("teams", "t")->version;
    put("users", "u", { { "n", 1 } });
    put("teams", "t", { { "n", 2 } });
    const auto second = m_store->loadVersioned("teams", "t");
    ASSERT_TRUE(second.has_value());
    EXPECT_GT(second->version, first);
    EXPECT_EQ(second->data, (ValueMap { { "n", 2 } }));
    remove("teams", "t");
    EXPECT_FALSE(m_store->loadVersioned("teams", "t").has_value());
    put("teams", "t", { { "n", 3 } });
    // The "+ 1" demands room for the removal too: if the second write got version 3, the recreated
    // document must have at least 5. Numbering that started again for a recreated document would
    // fail.
    EXPECT_GT(m_store->loadVersioned("teams", "t")->version, second->version + 1);
}

// Tries the three places a name can stand: document id, collection and field.
TEST_F(PgDocumentStoreTest, namesHoldingNulAreRefusedNotCut)
{
    // libpq would end the text at U+0000 and write "a" instead.
    const QString name = QStringLiteral("a") + QChar(0) + QStringLiteral("b");
    m_store->begin();
    EXPECT_EQ(codeOf([&] { m_store->store("teams", name, { { "n", 1 } }); }), CloudError::invalidArgument);
    EXPECT_EQ(codeOf([&] { m_store->store(name, "a", { { "n", 1 } }); }), CloudError::invalidArgument);
    EXPECT_EQ(codeOf([&] { m_store->store("teams", "t", { { name, 1 } }); }), CloudError::invalidArgument);
    m_store->rollback();
    EXPECT_FALSE(m_store->load("teams", "a").has_value());
    // Covers the field name case as well, where a cut name would have left a document "t".
    EXPECT_TRUE(m_store->query(Query("teams")).isEmpty());
}

// The rows go in by plain SQL, past the store's own encoding. A bare fraction and an object with
// the key "q" are both forms the store does not accept when reading.
TEST_F(PgDocumentStoreTest, aDocumentOtherCodeWroteBadlyIsDataLoss)
{
    PgTestSupport::sql(R"(INSERT INTO documents (collection, id, data, version) VALUES
        ('teams', 'number', '{"n": 1.5}', 1), ('teams', 'tag', '{"n": {"q": 1}}', 2))");
    EXPECT_EQ(codeOf([&] { m_store->load("teams", "number"); }), CloudError::dataLoss);
    EXPECT_EQ(codeOf([&] { m_store->load("teams", "tag"); }), CloudError::dataLoss);
    // A query that meets unreadable documents fails as a whole instead of leaving them out of its
    // result.
    EXPECT_EQ(codeOf([&] { m_store->query(Query("teams")); }), CloudError::dataLoss);
}

TEST_F(PgDocumentStoreTest, migratingAgainKeepsDataAndANewerSchemaIsRefused)
{
    put("teams", "t", { { "n", 1 } });
    // The schema is already current here, so this run must leave the stored document as it is.
    server::PgSchema::migrate(*m_connection);
    EXPECT_EQ(m_store->load("teams", "t"), (ValueMap { { "n", 1 } }));
    EXPECT_EQ(
        PgTestSupport::sql("SELECT version FROM schema_version")[0][0].as<int>(), server::PgSchema::currentVersion());

    // One above what this code knows, as if a newer server had migrated the database.
    PgTestSupport::sql("UPDATE schema_version SET version = version + 1");
    EXPECT_EQ(codeOf([&] { server::PgSchema::migrate(*m_connection); }), CloudError::failedPrecondition);
    // Puts the number back, so the database does not stay marked as newer than the code.
    PgTestSupport::sql("UPDATE schema_version SET version = version - 1");
}

// Invitations stored before apps filed the key of the address gain it, under a new version;
// nothing else is touched, and an invitation that already has a key keeps it.
TEST_F(PgDocumentStoreTest, migratingGivesOlderInvitationsTheKeyOfTheirAddress)
{
    put("invitations", "old", { { "email", "Mixed@Example.com." }, { "status", "pending" } });
    put("invitations", "keyed", { { "email", "Ann@example.com" }, { "emailKey", "ann@example.com" } });
    // An email that is not text gives no key, so this document must stay unchanged.
    put("invitations", "noText", { { "email", 5 } });
    put("teams", "t", { { "email", "Team@Example.com" } });
    // The store cannot read this row, as its number is a bare fraction. The migration has to pass
    // over it without failing or altering it.
    PgTestSupport::sql(R"(INSERT INTO documents (collection, id, data, version)
        VALUES ('invitations', 'unreadable', '{"email": 1.5}', 1))");
    const qint64 before = m_store->loadVersioned("invitations", "old")->version;
    const qint64 keyedBefore = m_store->loadVersioned("invitations", "keyed")->version;
    // Sets the recorded version back so that migrate() runs its later steps again, now over the
    // documents stored above.
    PgTestSupport::sql("UPDATE schema_version SET version = 6");
    server::PgSchema::migrate(*m_connection);

    EXPECT_EQ(m_store->load("invitations", "old"),
        (ValueMap { { "email", "Mixed@Example.com." }, { "emailKey", "mixed@example.com" }, { "status", "pending" } }));
    EXPECT_GT(m_store->loadVersioned("invitations", "old")->version, before);
    // Found by the key, as the invitee's app asks.
    EXPECT_EQ(m_store->query(Query("invitations").whereEqualTo("emailKey", "mixed@example.com")).size(), 1);
    // An equal version shows that the document was not written at all, not even with the same
    // content.
    EXPECT_EQ(m_store->loadVersioned("invitations", "keyed")->version, keyedBefore);
    EXPECT_EQ(m_store->load("invitations", "noText"), (ValueMap { { "email", 5 } }));
    EXPECT_EQ(m_store->load("teams", "t"), (ValueMap { { "email", "Team@Example.com" } }));
    // Read as raw text, because load() would report data loss for this row.
    EXPECT_EQ(PgTestSupport::sql("SELECT data::text FROM documents WHERE id = 'unreadable'")[0][0].as<std::string>(),
        R"({"email": 1.5})");
    // The migration ran to its end despite the unreadable row.
    EXPECT_EQ(
        PgTestSupport::sql("SELECT version FROM schema_version")[0][0].as<int>(), server::PgSchema::currentVersion());
}

} // namespace
