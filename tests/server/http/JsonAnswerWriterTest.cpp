// The answers written from stored text must read as the tree-built ones the app reads today.
#include "server/http/JsonAnswerWriter.h"

#include "cloud/wire/WireJson.h"
#include "server/store/DocumentJson.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

using namespace cloud;
using cloud::wire::WireJson;
using server::DocumentJson;
using server::JsonAnswerWriter;
using server::PgDocumentStore;

namespace {

// Answers that JsonAnswerWriter puts together from stored bytes are compared here with the same
// answers built as QJsonObject trees by WireJson. Both sides go through text and the same parser,
// so the comparison is of content and not of bytes: spacing or a different way of escaping a
// character makes no difference. The answers are also read back with WireJson's snapshot readers,
// as a client would do. Text that does not parse fails the test and yields an empty object.
QJsonObject parsed(const QByteArray& answer)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(answer, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << answer.toStdString();
    return document.object();
}

// As the tree-built answer travels: written, then read by the client.
QJsonObject treeBuilt(const QJsonObject& answer)
{
    return parsed(QJsonDocument(answer).toJson(QJsonDocument::Compact));
}

TEST(JsonAnswerWriterTest, documentsReadAsTheTreeBuiltAnswer)
{
    // Names are the writer's own JSON strings (the stored fields are tested with the transcoder).
    const QString collection = QStringLiteral("coll\"ection \u00e9");
    // Quotes, backslashes, the line feed and U+0001 must be escaped inside a JSON string, while
    // U+007F and the Japanese text may stand as they are. The emoji takes two UTF-16 units in a
    // QString and must come out as one character.
    const QList<DocumentSnapshot> snapshots = {
        { collection, QStringLiteral("plain"), true, { { QStringLiteral("n"), qint64(1) } } },
        { collection, QStringLiteral("quote\" back\\slash"), true, {} },
        { collection, QStringLiteral("line\nfeed \u0001 \u007f 日本 😀"), true,
            { { QStringLiteral("m"), ValueMap { { QStringLiteral("x"), 2.5 } } } } },
    };
    // A stored document holds only its id and encoded data, so the collection name is passed to
    // the writer separately.
    QList<PgDocumentStore::StoredDocument> stored;
    for (const DocumentSnapshot& snapshot : snapshots)
        stored.append({ snapshot.id, DocumentJson::encode(snapshot.data) });

    const QJsonObject expected { { QStringLiteral("documents"), WireJson::fromSnapshots(snapshots) } };
    const QJsonObject answer = parsed(JsonAnswerWriter::documents(collection, stored));
    EXPECT_EQ(answer, treeBuilt(expected));
    EXPECT_EQ(WireJson::toSnapshots(answer.value(QStringLiteral("documents"))).size(), snapshots.size());

    // With no documents the answer still has the field, holding an empty array.
    EXPECT_EQ(parsed(JsonAnswerWriter::documents(collection, {})),
        treeBuilt({ { QStringLiteral("documents"), QJsonArray() } }));
}

TEST(JsonAnswerWriterTest, oneDocumentPresentOrMissingReadsAsTheTreeBuiltAnswer)
{
    const QString collection = QStringLiteral("users");
    const QString id = QStringLiteral("u\"1");
    const ValueMap data { { QStringLiteral("name"), QStringLiteral("Ann") } };
    // An empty optional stands for a document that is not stored; the answer must then read as a
    // snapshot with exists false and no data.
    const struct {
        const char* name;
        std::optional<QByteArray> stored;
        DocumentSnapshot snapshot;
    } cases[] = {
        { "present", DocumentJson::encode(data), { collection, id, true, data } },
        { "missing", std::nullopt, { collection, id, false, {} } },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const QJsonObject answer = parsed(JsonAnswerWriter::document(collection, id, test.stored));
        EXPECT_EQ(answer, treeBuilt({ { QStringLiteral("document"), WireJson::fromSnapshot(test.snapshot) } }));
        // Reading the answer back checks that the missing case survives the trip as exists false,
        // not as a present document without fields.
        const DocumentSnapshot read = WireJson::toSnapshot(answer.value(QStringLiteral("document")));
        EXPECT_EQ(read.exists, test.snapshot.exists);
        EXPECT_EQ(read.data, test.snapshot.data);
    }
}

} // namespace
