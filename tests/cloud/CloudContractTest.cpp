// The behaviour every backend of the hosted services must show, through the interfaces only.
#include "cloud/ImageType.h"
#include "support/cloud/CloudTestSupport.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace cloud;
using CloudTestSupport::codeOf;
using CloudTestSupport::Recorder;
using TestUtils::await;
using TestUtils::waitUntil;

namespace {

// The value ends in 876 milliseconds, so a backend that kept only whole seconds would fail the
// round trip.
QDateTime sampleTime()
{
    return QDateTime::fromMSecsSinceEpoch(1765432109876, QTimeZone::utc());
}

// The parameter is a factory, so every test gets a newly made backend. Its second client is null
// where the store cannot be shared; tests must check that before using it.
class CloudContractTest : public ::testing::TestWithParam<CloudTestSupport::BackendFactory> {
protected:
    void SetUp() override
    {
        m_backend = GetParam().make();
        signIn(*m_backend.first, QStringLiteral("first@example.com"));
        if (m_backend.second)
            signIn(*m_backend.second, QStringLiteral("second@example.com"));
    }

    static void signIn(CloudServices& services, const QString& email)
    {
        // Creating an account also leaves the client signed in to it. The tests depend on this,
        // since signed-out calls are refused.
        await(services.auth().createUser(email, QStringLiteral("secret1")));
    }

    Database& db() { return m_backend.first->db(); }

    ValueMap read(const QString& collection, const QString& id)
    {
        const DocumentSnapshot snapshot = await(db().getDocument(collection, id));
        // A missing document is recorded as a failure but the function goes on: the fatal ASSERT
        // macros cannot be used in a function that returns a value.
        EXPECT_TRUE(snapshot.exists) << id.toStdString();
        return snapshot.data;
    }

    CloudTestSupport::Backend m_backend;
};

TEST_P(CloudContractTest, missingDocumentReadsAsNotExistingAndCannotBeUpdated)
{
    const DocumentSnapshot snapshot = await(db().getDocument("users", "nobody"));
    EXPECT_FALSE(snapshot.exists);
    EXPECT_TRUE(snapshot.data.isEmpty());
    EXPECT_EQ(codeOf(db().updateDocument("users", "nobody", { { "a", 1 } })), CloudError::notFound);
    // The refused update must not have created the document as a side effect.
    EXPECT_FALSE(await(db().getDocument("users", "nobody")).exists);
}

TEST_P(CloudContractTest, setReplacesAndUpdateTouchesOnlyNamedKeys)
{
    await(db().setDocument("users", "u1", { { "a", 1 }, { "b", "two" } }));
    await(db().setDocument("users", "u1", { { "c", true } }));
    // The first two keys are gone because a set replaces the whole document; the update that
    // follows adds its key beside the one that is left.
    EXPECT_EQ(read("users", "u1"), (ValueMap { { "c", true } }));
    await(db().updateDocument("users", "u1", { { "d", 4.5 } }));
    EXPECT_EQ(read("users", "u1"), (ValueMap { { "c", true }, { "d", 4.5 } }));
    await(db().deleteDocument("users", "u1"));
    EXPECT_FALSE(await(db().getDocument("users", "u1")).exists);
}

TEST_P(CloudContractTest, batchIsAllOrNothing)
{
    await(db().setDocument("teams", "T", { { "name", "old" } }));
    WriteBatch failing;
    // The entry that fails stands last, after a creation and a valid update. A backend that
    // applied entries one by one would leave both of those behind, and the two reads below would
    // see them.
    failing.set("invitations", "I", { { "email", "x@example.com" } })
        .update("teams", "T", { { "name", "new" } })
        .update("users", "missing", { { "teamId", "T" } });
    EXPECT_EQ(codeOf(db().commit(failing)), CloudError::notFound);
    EXPECT_FALSE(await(db().getDocument("invitations", "I")).exists);
    EXPECT_EQ(read("teams", "T"), (ValueMap { { "name", "old" } }));

    // The same two changes without the bad entry go through, so the missing user was the reason
    // for the refusal.
    WriteBatch working;
    working.set("invitations", "I", { { "email", "x@example.com" } }).update("teams", "T", { { "name", "new" } });
    await(db().commit(working));
    EXPECT_TRUE(await(db().getDocument("invitations", "I")).exists);
    EXPECT_EQ(read("teams", "T"), (ValueMap { { "name", "new" } }));
}

// One row: the document is set to the first map, updated, and then compared as a whole with the
// last map, so stray extra keys fail as well.
struct OperatorCase {
    const char* name;
    ValueMap before;
    FieldUpdates update;
    ValueMap after;
};

TEST_P(CloudContractTest, specialUpdateValues)
{
    const ValueList abc { "a", "b", "c" };
    // Union of a, b, c with d, a, e, d gives a, b, c, d, e: values already present are skipped,
    // including the repeated d. Removing a and z from a, b, a, c, b leaves b, c, b, so duplicates
    // of other values stay and an absent value is ignored. Removing from a missing field creates
    // an empty list. An increment treats a missing field or a text as zero; 41 plus 1 stays an
    // integer, while 1 plus 0.5 becomes a real number.
    const std::vector<OperatorCase> cases = {
        { "union appends missing in order", { { "ids", abc } },
            { { "ids", FieldValue::arrayUnion({ "d", "a", "e", "d" }) } },
            { { "ids", ValueList { "a", "b", "c", "d", "e" } } } },
        { "union on missing field", {}, { { "ids", FieldValue::arrayUnion({ "x" }) } },
            { { "ids", ValueList { "x" } } } },
        { "remove every occurrence keeps order", { { "ids", ValueList { "a", "b", "a", "c", "b" } } },
            { { "ids", FieldValue::arrayRemove({ "a", "z" }) } }, { { "ids", ValueList { "b", "c", "b" } } } },
        { "remove on missing field", {}, { { "ids", FieldValue::arrayRemove({ "a" }) } }, { { "ids", ValueList {} } } },
        { "increment creates the field", {}, { { "n", FieldValue::increment(qint64(1)) } }, { { "n", qint64(1) } } },
        { "increment keeps integers", { { "n", 41 } }, { { "n", FieldValue::increment(qint64(1)) } },
            { { "n", qint64(42) } } },
        { "increment by a double", { { "n", 1 } }, { { "n", FieldValue::increment(0.5) } }, { { "n", 1.5 } } },
        { "increment replaces a non-number", { { "n", "text" } }, { { "n", FieldValue::increment(qint64(3)) } },
            { { "n", qint64(3) } } },
        { "delete removes the field", { { "a", 1 }, { "b", 2 } }, { { "a", FieldValue::deleteField() } },
            { { "b", 2 } } },
        { "several keys at once", { { "a", 1 } }, { { "a", FieldValue::increment(qint64(2)) }, { "b", "x" } },
            { { "a", qint64(3) }, { "b", "x" } } },
    };
    for (const OperatorCase& c : cases) {
        SCOPED_TRACE(c.name);
        // All rows share one document; the set replaces it completely, so nothing from the
        // previous row remains.
        await(db().setDocument("ops", "doc", c.before));
        await(db().updateDocument("ops", "doc", c.update));
        EXPECT_EQ(read("ops", "doc"), c.after);
    }
}

TEST_P(CloudContractTest, kindsRoundTripExactly)
{
    // The values are chosen to expose lossy storage: an integer far beyond 32 bits, a real number
    // without a fraction that a text format could bring back as an integer, an empty string, text
    // outside ASCII, and lists and maps with further values inside.
    const ValueMap document {
        { "bool", false },
        { "int", qint64(1) << 62 },
        { "negative", qint64(-7) },
        { "double", 3.0 },
        { "fraction", -0.125 },
        { "string", QStringLiteral("äöü 日本語 🙂") },
        { "empty", QString() },
        { "time", sampleTime() },
        { "array", ValueList { 1, "two", 3.5, sampleTime(), ValueList {} } },
        { "map", ValueMap { { "nested", ValueMap { { "deep", true } } }, { "n", 2 } } },
    };
    await(db().setDocument("kinds", "k", document));
    const ValueMap stored = read("kinds", "k");
    EXPECT_EQ(stored, document);
    // Kinds are checked separately, so the test does not depend on whether equality tells 3 from
    // 3.0.
    EXPECT_EQ(stored.value("int").kind(), Value::Kind::integer);
    EXPECT_EQ(stored.value("double").kind(), Value::Kind::real);
    const Value time = stored.value("time");
    // Fatal on a mismatch, because the next line dereferences the timestamp.
    ASSERT_EQ(time.kind(), Value::Kind::timestamp);
    // Milliseconds since the epoch compare the instant itself, whatever time zone the returned
    // value is expressed in.
    EXPECT_EQ(time.timestamp()->time.toMSecsSinceEpoch(), sampleTime().toMSecsSinceEpoch());
}

TEST_P(CloudContractTest, writesApplyInIssueOrderWithoutAwaiting)
{
    // The services hand some writes over without waiting for them.
    auto first = db().setDocument("users", "u", { { "n", 1 } });
    // Depends on the write before it twice over: the document must exist for an update to succeed,
    // and the increment must find 1 to arrive at 2.
    auto second = db().updateDocument("users", "u", { { "n", FieldValue::increment(qint64(1)) } });
    auto third = db().updateDocument("users", "u", { { "tag", "last" } });
    // Awaiting the last write alone is enough, because writes apply in the order they were issued;
    // the read below relies on that.
    await(std::move(third));
    EXPECT_EQ(read("users", "u"), (ValueMap { { "n", qint64(2) }, { "tag", "last" } }));
}

TEST_P(CloudContractTest, documentListenerHearsCurrentStateThenEveryChange)
{
    await(db().setDocument("teams", "T", { { "name", "A" } }));
    Recorder<DocumentSnapshot> recorder;
    // Set just around the registration so that the recorder can tell a callback made from inside
    // the call. Callers may not have stored their registration yet at that point, so the first
    // snapshot has to come later.
    recorder.registering = true;
    ListenerRegistration registration = db().addDocumentListener("teams", "T", recorder.callback());
    recorder.registering = false;
    EXPECT_TRUE(recorder.snapshots.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return recorder.snapshots.size() == 1; }));
    EXPECT_EQ(recorder.snapshots[0].data, (ValueMap { { "name", "A" } }));

    await(db().updateDocument("teams", "T", { { "name", "B" } }));
    // Each change is awaited before the next write, so the snapshots can be matched to the writes
    // one to one.
    ASSERT_TRUE(waitUntil([&] { return recorder.snapshots.size() == 2; }));
    EXPECT_EQ(recorder.snapshots[1].data, (ValueMap { { "name", "B" } }));

    await(db().deleteDocument("teams", "T"));
    ASSERT_TRUE(waitUntil([&] { return recorder.snapshots.size() == 3; }));
    // A deletion arrives as a snapshot that does not exist, not as an error.
    EXPECT_FALSE(recorder.snapshots[2].exists);
    EXPECT_FALSE(recorder.calledWhileRegistering);
    EXPECT_TRUE(recorder.errors.isEmpty());

    registration.remove();
    // Removing a second time must have no effect.
    registration.remove();
    await(db().setDocument("teams", "T", { { "name", "C" } }));
    // Nothing should arrive, so there is no condition to wait for; events are simply processed for
    // 100 ms before the count is checked.
    waitUntil([] { return false; }, 100);
    EXPECT_EQ(recorder.snapshots.size(), 3);
}

TEST_P(CloudContractTest, removingBeforeTheFirstDeliveryMeansNoCallAtAll)
{
    Recorder<DocumentSnapshot> recorder;
    ListenerRegistration registration = db().addDocumentListener("teams", "T", recorder.callback());
    // Removed while a change is on its way, before any event could deliver (awaiting a network
    // write lets the first snapshot arrive).
    auto writing = db().setDocument("teams", "T", { { "name", "A" } });
    // From here on neither the initial state nor the pending write may reach the callback, even
    // though the write still completes.
    registration.remove();
    await(std::move(writing));
    waitUntil([] { return false; }, 100);
    EXPECT_TRUE(recorder.snapshots.isEmpty());
}

TEST_P(CloudContractTest, queriesCompareExactlyAndHaveNoLimit)
{
    WriteBatch batch;
    // The numbers are padded to three digits so that sorting the ids as text matches counting
    // order; unpadded, I10 would come before I2. The checks of the first and last result rely on
    // this.
    for (int i = 0; i < 300; ++i)
        batch.set("invitations", QStringLiteral("I%1").arg(i, 3, 10, QLatin1Char('0')),
            { { "email", "a@example.com" }, { "status", "pending" }, { "teamId", "T" } });
    // From here on each document differs from the 300 matching ones in a single respect: letter
    // case, a trailing space, the status, the kind of the status value, or the team.
    batch.set("invitations", "case", { { "email", "A@example.com" }, { "status", "pending" }, { "teamId", "T" } });
    batch.set("invitations", "space", { { "email", "a@example.com " }, { "status", "pending" }, { "teamId", "T" } });
    batch.set("invitations", "accepted", { { "email", "a@example.com" }, { "status", "accepted" }, { "teamId", "T" } });
    batch.set("invitations", "kind", { { "email", "a@example.com" }, { "status", 1 }, { "teamId", "T" } });
    batch.set(
        "invitations", "other team", { { "email", "a@example.com" }, { "status", "pending" }, { "teamId", "U" } });
    await(db().commit(batch));

    const Query pending = Query("invitations").whereEqualTo("email", "a@example.com").whereEqualTo("status", "pending");
    const QuerySnapshot two = await(db().getDocuments(pending));
    // The 300 matching documents plus the one from the other team, since this query does not ask
    // for the team.
    EXPECT_EQ(two.documents.size(), 301);
    // Adding a condition returns a new query and leaves the original as it was. The third
    // condition drops the other team's document, which brings 301 down to 300.
    const QuerySnapshot three = await(db().getDocuments(pending.whereEqualTo("teamId", "T")));
    ASSERT_EQ(three.documents.size(), 300);
    EXPECT_EQ(three.documents.first().id, "I000");
    EXPECT_EQ(three.documents.last().id, "I299");
    EXPECT_EQ(
        await(db().getDocuments(Query("invitations").whereEqualTo("email", "A@example.com"))).documents.size(), 1);
    EXPECT_EQ(
        await(db().getDocuments(Query("invitations").whereEqualTo("email", "a@example.com "))).documents.size(), 1);
    // One document holds the integer 1 as its status; text must not match it.
    EXPECT_TRUE(await(db().getDocuments(Query("invitations").whereEqualTo("status", "1"))).documents.isEmpty());
    // The same condition on another collection finds nothing, so a query stays within the
    // collection it names.
    EXPECT_TRUE(await(db().getDocuments(Query("teams").whereEqualTo("email", "a@example.com"))).documents.isEmpty());
}

TEST_P(CloudContractTest, queryListenerFollowsDocumentsIntoAndOutOfTheResult)
{
    await(db().setDocument("invitations", "A", { { "email", "a@example.com" }, { "status", "pending" } }));
    const Query query = Query("invitations").whereEqualTo("email", "a@example.com").whereEqualTo("status", "pending");
    Recorder<QuerySnapshot> recorder;
    ListenerRegistration registration = db().addQueryListener(query, recorder.callback());
    ASSERT_TRUE(waitUntil([&] { return recorder.snapshots.size() == 1; }));
    EXPECT_EQ(recorder.snapshots.last().documents.size(), 1);

    await(db().setDocument("invitations", "B", { { "email", "a@example.com" }, { "status", "pending" } }));
    ASSERT_TRUE(waitUntil([&] { return recorder.snapshots.size() == 2; }));
    EXPECT_EQ(recorder.snapshots.last().documents.size(), 2);

    await(db().updateDocument("invitations", "A", { { "status", "accepted" } }));
    ASSERT_TRUE(waitUntil([&] { return recorder.snapshots.size() == 3; }));
    // The update took A out of the result although A itself still exists; the listener gets the
    // new full result, which is B alone.
    ASSERT_EQ(recorder.snapshots.last().documents.size(), 1);
    EXPECT_EQ(recorder.snapshots.last().documents.first().id, "B");

    // A document that never matches does not disturb the listener.
    await(db().setDocument("invitations", "C", { { "email", "c@example.com" }, { "status", "pending" } }));
    // Waits without a condition so that a needless notification would have time to arrive and
    // raise the count.
    waitUntil([] { return false; }, 100);
    EXPECT_EQ(recorder.snapshots.size(), 3);
    registration.remove();
}

// Only the backends with a shared store have a second client to hear from.
class CloudSharedStoreContractTest : public CloudContractTest { };

TEST_P(CloudSharedStoreContractTest, twoClientsOnOneStoreHearEachOthersWrites)
{
    // Fatal, because the next line dereferences the second client.
    ASSERT_NE(m_backend.second, nullptr);
    Database& other = m_backend.second->db();
    Recorder<DocumentSnapshot> documents;
    Recorder<QuerySnapshot> queries;
    ListenerRegistration a = db().addDocumentListener("teams", "T", documents.callback());
    ListenerRegistration b
        = db().addQueryListener(Query("invitations").whereEqualTo("teamId", "T"), queries.callback());
    ASSERT_TRUE(waitUntil([&] { return documents.snapshots.size() == 1 && queries.snapshots.size() == 1; }));
    // Listening to a document that does not exist is no error: the first snapshot says that it is
    // missing.
    EXPECT_FALSE(documents.snapshots[0].exists);

    await(other.setDocument("teams", "T", { { "memberIds", ValueList { "x" } } }));
    await(other.setDocument("invitations", "I", { { "teamId", "T" } }));
    // Two writes, but only one more snapshot for each listener: each hears of the write that
    // concerns it.
    ASSERT_TRUE(waitUntil([&] { return documents.snapshots.size() == 2 && queries.snapshots.size() == 2; }));
    EXPECT_EQ(documents.snapshots[1].data, (ValueMap { { "memberIds", ValueList { "x" } } }));
    EXPECT_EQ(queries.snapshots[1].documents.size(), 1);

    // Atomic operators hold across clients.
    await(db().updateDocument("teams", "T", { { "memberIds", FieldValue::arrayUnion({ "y" }) } }));
    await(other.updateDocument("teams", "T", { { "memberIds", FieldValue::arrayUnion({ "z" }) } }));
    // Waits for the final value instead of a number of snapshots. Starting from x, the two unions
    // add y and z; a client that wrote back its own copy of the list would lose the other's
    // addition.
    ASSERT_TRUE(waitUntil([&] {
        return documents.snapshots.last().data.value("memberIds") == Value(ValueList { "x", "y", "z" });
    }));

    // And the other way round.
    Recorder<DocumentSnapshot> theirs;
    ListenerRegistration c = other.addDocumentListener("users", "u", theirs.callback());
    await(db().setDocument("users", "u", { { "n", 1 } }));
    // The first snapshot may come before or after the write, so the count is not fixed; what
    // matters is that the document finally shows up.
    ASSERT_TRUE(waitUntil([&] { return !theirs.snapshots.isEmpty() && theirs.snapshots.last().exists; }));
    a.remove();
    b.remove();
    c.remove();
}

TEST_P(CloudContractTest, nothingWorksWhileSignedOut)
{
    // Written while still signed in, so the refused read below cannot be explained by a missing
    // document.
    await(db().setDocument("users", "u", { { "n", 1 } }));
    m_backend.first->auth().signOut();
    EXPECT_EQ(codeOf(db().getDocument("users", "u")), CloudError::permissionDenied);
    EXPECT_EQ(codeOf(db().setDocument("users", "u", {})), CloudError::permissionDenied);
    EXPECT_EQ(codeOf(db().getDocuments(Query("users"))), CloudError::permissionDenied);
    // The content is no image and the file in the next line was never stored, yet both calls must
    // report the missing permission: the sign-in check comes before any other.
    EXPECT_EQ(codeOf(m_backend.first->storage().upload("a.jpg", "x", "image/jpeg")), CloudError::permissionDenied);
    EXPECT_EQ(codeOf(m_backend.first->storage().download("a.jpg", 100)), CloudError::permissionDenied);
    Recorder<DocumentSnapshot> recorder;
    // The returned registration is dropped, and the refusal must still arrive through the
    // callback, since the call itself has no other way to report it.
    db().addDocumentListener("users", "u", recorder.callback());
    ASSERT_TRUE(waitUntil([&] { return !recorder.errors.isEmpty(); }));
    EXPECT_EQ(recorder.errors[0].code(), CloudError::permissionDenied);
    EXPECT_TRUE(recorder.snapshots.isEmpty());
}

TEST_P(CloudContractTest, filesDownloadWithinTheLimitAndOnlyTheStoresOwnAddressesLeadToThem)
{
    FileStorage& storage = m_backend.first->storage();
    // A JPEG's first bytes: the server stores nothing else.
    const QByteArray bytes = QByteArray("\xFF\xD8\xFF") + QByteArray(200 * 1024, 'x');
    // The second path contains a space and a literal percent sequence. The address has to escape
    // the percent sign itself, or decoding would turn the sequence into a slash and lead to a
    // different path.
    for (const QString& path : { QStringLiteral("team_logos/T.jpg"), QStringLiteral("team_logos/a b%2F.jpg") }) {
        SCOPED_TRACE(path.toStdString());
        await(storage.upload(path, bytes, "image/jpeg"));
        EXPECT_EQ(await(storage.download(path, bytes.size())), bytes);
        // The limit is inclusive: exactly the file's size succeeds, and one byte less is refused
        // instead of returning a shortened file.
        EXPECT_EQ(codeOf(storage.download(path, bytes.size() - 1)), CloudError::resourceExhausted);
        const QString url = await(storage.downloadUrl(path)).toString(QUrl::FullyEncoded);
        EXPECT_EQ(storage.pathForUrl(url), path) << url.toStdString();
        // With a shared store, an address made by one client must be understood by the other as
        // well.
        if (m_backend.second) {
            EXPECT_EQ(m_backend.second->storage().pathForUrl(url), path);
        }
    }
    EXPECT_EQ(codeOf(storage.download("team_logos/missing.jpg", 100)), CloudError::notFound);

    const QString own = await(storage.downloadUrl("team_logos/T.jpg")).toString(QUrl::FullyEncoded);
    const QUrl ownUrl(own);
    QUrl otherPort = ownUrl;
    // Any port other than the store's own will do; 2 is the fallback in case the store itself
    // listens on port 1.
    otherPort.setPort(ownUrl.port() == 1 ? 2 : 1);
    // Each address must be rejected for its own reason: the wrong host, the wrong port, a local
    // file, a step up out of the folder, text that is no address, and an empty string.
    const QString foreign[] = {
        QStringLiteral("https://example.com/v1/files/team_logos/T.jpg"),
        otherPort.toString(),
        QStringLiteral("file:///etc/passwd"),
        own.left(own.lastIndexOf(QLatin1Char('/'))) + QStringLiteral("/../T.jpg"),
        QStringLiteral("not a url at all"),
        QString(),
    };
    for (const QString& address : foreign) {
        SCOPED_TRACE(address.toStdString());
        EXPECT_FALSE(storage.pathForUrl(address).has_value());
    }
}

// Every store takes a logo only as a JPEG or PNG by its bytes, whatever the declared type, and
// nothing larger than the server takes.
TEST_P(CloudContractTest, onlyJpegAndPngImagesWithinTheLimitAreStored)
{
    FileStorage& storage = m_backend.first->storage();
    const QByteArray jpeg("\xFF\xD8\xFF\xE0", 4);
    const QByteArray png("\x89PNG\r\n\x1A\n", 8);
    struct Case {
        const char* name;
        QByteArray bytes;
        int code; // -1: stored
    };
    // The two rows at the limit subtract the 4 header bytes from the filler, so the totals are
    // exactly the limit, which is stored, and one byte more, which is not. An oversized image and
    // a wrong content type give different error codes. The last row has just two of the marker's
    // three bytes.
    const Case cases[] = {
        { "jpeg", jpeg + "rest", -1 },
        { "png", png + "rest", -1 },
        { "jpeg at the limit", jpeg + QByteArray(ImageType::maxUploadBytes - jpeg.size(), 'x'), -1 },
        { "jpeg over the limit", jpeg + QByteArray(ImageType::maxUploadBytes - jpeg.size() + 1, 'x'),
            CloudError::resourceExhausted },
        { "empty", QByteArray(), CloudError::invalidArgument },
        { "text", "first", CloudError::invalidArgument },
        { "html", "<html><script>alert(1)</script></html>", CloudError::invalidArgument },
        { "gif", "GIF89a\x01\x00\x01\x00", CloudError::invalidArgument },
        { "cut jpeg marker", QByteArray("\xFF\xD8", 2), CloudError::invalidArgument },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets its own path, such as team_logos/jpeg_at_the_limit.jpg, so a file stored
        // by an earlier row cannot hide a failure. The PNG row is also declared as a JPEG, because
        // the bytes decide.
        const QString path = QStringLiteral("team_logos/%1.jpg").arg(QString::fromLatin1(c.name).replace(' ', '_'));
        if (c.code < 0) {
            await(storage.upload(path, c.bytes, "image/jpeg"));
            EXPECT_EQ(await(storage.download(path, c.bytes.size())), c.bytes);
            continue;
        }
        EXPECT_EQ(codeOf(storage.upload(path, c.bytes, "image/jpeg")), c.code);
        // A refused upload must leave nothing behind, and a file that is not there has no address.
        EXPECT_EQ(codeOf(storage.downloadUrl(path)), CloudError::notFound);
    }
}

TEST_P(CloudContractTest, invalidNamesAreRefused)
{
    // An empty id, a slash and the two dot names would change the meaning of a path built from
    // collection and id.
    for (const char* id : { "", "a/b", ".", ".." }) {
        SCOPED_TRACE(id);
        EXPECT_EQ(codeOf(db().setDocument("users", id, {})), CloudError::invalidArgument);
    }
    // The id is valid here; the empty field name alone is the reason for the refusal.
    EXPECT_EQ(codeOf(db().setDocument("users", "u", { { "", 1 } })), CloudError::invalidArgument);
}

TEST_P(CloudContractTest, generatedIdsDiffer)
{
    const QString a = Database::generateId();
    // The function is static, so ids are made locally, without asking the store.
    EXPECT_EQ(a.size(), 20);
    EXPECT_NE(a, Database::generateId());
}

// The factory's name becomes part of the test's name, so GoogleTest requires it to be unique and
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Backends, CloudContractTest, ::testing::ValuesIn(CloudTestSupport::backendFactories()),
    [](const auto& info) { return std::string(info.param.name); });
// Only the tests written for the derived suite run here. Those of the base suite belong to that
// suite and are not repeated.
INSTANTIATE_TEST_SUITE_P(Backends, CloudSharedStoreContractTest,
    ::testing::ValuesIn(CloudTestSupport::sharedStoreFactories()),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
