// A stored document's text written as the wire form must read back as exactly what
// WireJson::fromFields writes for the decoded document: the client cannot tell the answers apart.
#include "support/server/AwkwardDocuments.h"
#include "support/server/PgTestSupport.h"

#include "cloud/wire/WireJson.h"
#include "server/store/DocumentWireJson.h"

#include <QJsonDocument>

using namespace cloud;
using cloud::wire::WireJson;
using server::DocumentJson;
using server::DocumentWireJson;

namespace {

// The tree-built answer, written and read again as the client reads it.
QJsonObject treeBuilt(const ValueMap& document)
{
    return QJsonDocument::fromJson(QJsonDocument(WireJson::fromFields(document)).toJson()).object();
}

QJsonObject streamed(const QByteArray& stored)
{
    QByteArray out;
    DocumentWireJson::appendFields(stored, out);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(out, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << out.toStdString();
    return document.object();
}

int decodeCode(const QByteArray& stored)
{
    return PgTestSupport::codeOf([&] { DocumentJson::decode(stored); });
}

int streamCode(const QByteArray& stored)
{
    return PgTestSupport::codeOf([&] {
        QByteArray out;
        DocumentWireJson::appendFields(stored, out);
    });
}

class DocumentWireJsonTest : public PgTestSupport::PgTest { };

TEST_F(DocumentWireJsonTest, storedTextReadsAsTheTreeBuiltWireForm)
{
    for (const AwkwardDocuments::Case& test : AwkwardDocuments::all()) {
        SCOPED_TRACE(test.name);
        const QByteArray written = DocumentJson::encode(test.document);
        for (const QByteArray& stored : { written, PgTestSupport::asJsonb(written) }) {
            SCOPED_TRACE(stored.toStdString());
            const QJsonObject wire = streamed(stored);
            EXPECT_EQ(wire, treeBuilt(test.document));
            // And the client's reader gets the values back (NaN is never equal to itself: its
            // text form is compared above).
            if (test.name != std::string("doubles")) {
                EXPECT_EQ(WireJson::toFields(wire), test.document);
            }
        }
    }
}

TEST_F(DocumentWireJsonTest, damagedTextIsRefusedAsTheDecoderRefusesIt)
{
    const QByteArray deep = QByteArray(R"({"a": )") + QByteArray(2000, '[') + QByteArray(2000, ']') + "}";
    const std::vector<QByteArray> damaged = {
        "",
        "[]",
        "{",
        R"({"a": 1)",
        R"({"a": 1,})",
        R"({"a": 1} x)",
        R"({"a": 1.5})",
        R"({"a": 99999999999999999999})",
        R"({"a": tru})",
        R"({"a": "\u12"})",
        R"({"a": {}})",
        R"({"a": {"x": 1}})",
        R"({"a": {"d": 1}})",
        R"({"a": {"d": "abc"}})",
        R"({"a": {"t": "1"}})",
        R"({"a": {"m": 1}})",
        R"({"a": {"m": {}, "d": "1"}})",
        deep,
    };
    for (const QByteArray& stored : damaged) {
        SCOPED_TRACE(stored.left(80).toStdString());
        EXPECT_EQ(decodeCode(stored), CloudError::dataLoss);
        EXPECT_EQ(streamCode(stored), CloudError::dataLoss);
    }
    // Strings are copied as they stand, so what JSON does not allow in one is refused too, even
    // where Qt's reader lets it pass: the client must never get an answer that is not JSON.
    for (const QByteArray& stored :
        { QByteArray(R"({"a": "\q"})"), QByteArray("{\"a\": \"\x01\"}"), QByteArray("{\"a\x01\": 1}") }) {
        SCOPED_TRACE(stored.toStdString());
        EXPECT_EQ(streamCode(stored), CloudError::dataLoss);
    }
}

} // namespace
