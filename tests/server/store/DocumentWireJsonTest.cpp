// A stored document's text written as the wire form must read back as exactly what
// WireJson::fromFields writes for the decoded document: the client cannot tell the answers apart.
#include "support/server/PgTestSupport.h"

#include "cloud/wire/WireJson.h"
#include "server/store/DocumentWireJson.h"

#include <QJsonDocument>
#include <QTimeZone>

#include <cmath>
#include <limits>

using namespace cloud;
using cloud::wire::WireJson;
using server::DocumentJson;
using server::DocumentWireJson;

namespace {

struct DocumentCase {
    const char* name;
    ValueMap document;
};

QDateTime at(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
}

std::vector<DocumentCase> trickyDocuments()
{
    const double inf = std::numeric_limits<double>::infinity();
    const QString nul = QStringLiteral("a") + QChar(0) + QStringLiteral("\"b\\");
    return {
        { "empty", {} },
        { "nested",
            { { "outer",
                  ValueMap { { "list", ValueList { ValueMap { { "deep", ValueList { ValueList {}, ValueMap {} } } } } },
                      { "empty", ValueMap {} } } },
                { "arrays",
                    ValueList { ValueList { qint64(1), ValueList { QStringLiteral("x") } }, ValueList {} } } } },
        { "strings",
            { { "plain", QStringLiteral("text") }, { "unicode", QStringLiteral("é 日本 😀 \u2028") },
                { "escapes", QStringLiteral("quote\" back\\slash /slash\nline\ttab\r\b\f") },
                { "control", QString(QChar(1)) + QChar(0x1f) + QChar(0x7f) }, { "nul", nul },
                { "empty", QString() } } },
        { "field names",
            { { QStringLiteral("ke\"y"), true }, { QStringLiteral("日本"), false }, { QStringLiteral("a\\b"), Value() },
                { QStringLiteral("tab\there"), qint64(1) }, { QStringLiteral("d"), qint64(2) },
                { QStringLiteral("m"), ValueMap { { "t", QStringLiteral("z") } } } } },
        { "integers",
            { { "zero", qint64(0) }, { "negative", qint64(-1) }, { "max", std::numeric_limits<qint64>::max() },
                { "min", std::numeric_limits<qint64>::min() }, { "past 2^53", qint64(9007199254740993) } } },
        { "doubles",
            { { "half", 1.5 }, { "negative zero", -0.0 }, { "zero", 0.0 }, { "whole", 3.0 }, { "tenth", 0.1 },
                { "large", 1e300 }, { "denormal", 5e-324 }, { "small", -2.5e-8 }, { "nan", std::nan("") },
                { "infinity", inf }, { "negative infinity", -inf }, { "in a list", ValueList { -0.0, 2.0 } } } },
        { "timestamps",
            { { "epoch", Timestamp { at(0) } }, { "before", Timestamp { at(-86400001) } },
                { "now", Timestamp { at(1765432109876) } }, { "far", Timestamp { at(253402300799999) } } } },
    };
}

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
    for (const DocumentCase& test : trickyDocuments()) {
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
