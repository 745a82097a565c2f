// The jsonb text of a document is written and read without a JSON tree: it must be byte for byte
// what the tree-built writer (QJsonDocument) wrote, and read back every text that reader took,
// as it took it, both as written and as PostgreSQL hands it back.
#include "support/server/AwkwardDocuments.h"
#include "support/server/PgTestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <cmath>

using namespace cloud;
using server::DocumentJson;

namespace {

// ---- The tree-built forms the store wrote and read before ----

QString referenceDouble(double value)
{
    if (value == 0 && std::signbit(value))
        return QStringLiteral("-0");
    // The shortest form is the fewest digits that read back to the same double, so 0.1 is written
    // "0.1" and no precision is lost.
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// Declared ahead because values and maps nest in each other: referenceValue calls this for a map,
// and it calls referenceValue for each field.
QJsonObject referenceMap(const ValueMap& map);

QJsonValue referenceValue(const Value& value)
{
    // Null, booleans, integers, strings and arrays stand as plain JSON. The other kinds are
    // wrapped in an object with one tag as its key, so an object in value position is a tag and
    // never a bare map: a map holding x = 1 becomes {"m":{"x":1}}.
    switch (value.kind()) {
    case Value::Kind::null:
        return QJsonValue(QJsonValue::Null);
    case Value::Kind::boolean:
        return *value.boolean();
    case Value::Kind::integer:
        return *value.integer();
    case Value::Kind::real:
        // Kept as text under a tag, so that the real 1.0, written {"d":"1"}, is not read back as
        // the integer 1, and so that NaN and the infinities, which JSON numbers cannot express,
        // have a form too.
        return QJsonObject { { "d", referenceDouble(*value.real()) } };
    case Value::Kind::string:
        if (!value.string()->contains(QChar(0)))
            return *value.string();
        return QJsonObject { { "z", QString::fromLatin1(value.string()->toUtf8().toBase64()) } };
    case Value::Kind::timestamp:
        return QJsonObject { { "t", value.timestamp()->time.toMSecsSinceEpoch() } };
    case Value::Kind::array: {
        QJsonArray array;
        for (const Value& item : *value.array())
            array.append(referenceValue(item));
        return array;
    }
    case Value::Kind::map:
        return QJsonObject { { "m", referenceMap(*value.map()) } };
    }
    return {};
}

QJsonObject referenceMap(const ValueMap& map)
{
    QJsonObject object;
    // QJsonObject keeps its keys sorted, so that order is part of the text the encoder has to
    // match.
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        object.insert(it.key(), referenceValue(it.value()));
    return object;
}

QByteArray referenceEncode(const ValueMap& document)
{
    // The document itself is a bare object without the "m" tag; only maps inside it carry one.
    return QJsonDocument(referenceMap(document)).toJson(QJsonDocument::Compact);
}

// Thrown from any depth of the recursion to give up the whole document; referenceDecode turns it
// into an empty result.
struct Unreadable { };

ValueMap referenceDecodeMap(const QJsonObject& object);

Value referenceDecodeValue(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Null:
        return {};
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double: {
        const QVariant number = value.toVariant();
        // Qt hands a whole number in range over as LongLong and others as double. A bare 1.5 is
        // therefore refused: reals are only read from under "d".
        if (number.typeId() == QMetaType::LongLong)
            return number.toLongLong();
        throw Unreadable {};
    }
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Array: {
        ValueList list;
        for (const QJsonValue& item : value.toArray())
            list.append(referenceDecodeValue(item));
        return list;
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        // A tag stands alone, so both {} and {"t": 1, "d": "1"} are refused. The check also has to
        // come before begin() is read, which an empty object does not allow.
        if (object.size() != 1)
            throw Unreadable {};
        const QString tag = object.begin().key();
        const QJsonValue inner = object.begin().value();
        bool ok = false;
        if (tag == "d" && inner.isString()) {
            // Text that is not a number leaves ok false and falls past the other tags to the
            // throw.
            const double real = inner.toString().toDouble(&ok);
            if (ok)
                return real;
        }
        // A number that is not whole, such as 1.5, is taken and not refused: toInteger then gives
        // its default 0, which is the epoch.
        if (tag == "t" && inner.isDouble())
            return Timestamp { QDateTime::fromMSecsSinceEpoch(inner.toInteger(), QTimeZone::utc()) };
        if (tag == "m" && inner.isObject())
            return referenceDecodeMap(inner.toObject());
        // fromBase64 skips characters outside its alphabet by default, so "not base64!" yields
        // some string and no refusal.
        if (tag == "z" && inner.isString())
            return QString::fromUtf8(QByteArray::fromBase64(inner.toString().toLatin1()));
        throw Unreadable {};
    }
    case QJsonValue::Undefined:
        break;
    }
    throw Unreadable {};
}

ValueMap referenceDecodeMap(const QJsonObject& object)
{
    ValueMap map;
    for (auto it = object.begin(); it != object.end(); ++it)
        map.insert(it.key(), referenceDecodeValue(it.value()));
    return map;
}

std::optional<ValueMap> referenceDecode(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    try {
        return referenceDecodeMap(document.object());
    } catch (const Unreadable&) {
        return std::nullopt;
    }
}

std::optional<ValueMap> decoded(const QByteArray& json)
{
    // A refusal becomes an empty result, comparable with referenceDecode's, and it must carry
    // dataLoss whatever was wrong with the text.
    try {
        return DocumentJson::decode(json);
    } catch (const CloudError& error) {
        EXPECT_EQ(error.code(), CloudError::dataLoss);
        return std::nullopt;
    }
}

// NaN is never equal to itself: documents are compared through their written text.
void expectSameDocument(const std::optional<ValueMap>& actual, const std::optional<ValueMap>& expected)
{
    // Two refusals count as agreement. When only one side has a document, the assertion leaves
    // this helper before the empty one is dereferenced.
    ASSERT_EQ(actual.has_value(), expected.has_value());
    if (actual) {
        EXPECT_EQ(referenceEncode(*actual), referenceEncode(*expected));
    }
}

class DocumentJsonTest : public PgTestSupport::PgTest { };

TEST_F(DocumentJsonTest, writesTheTreeBuiltTextAndReadsItBack)
{
    for (const AwkwardDocuments::Case& test : AwkwardDocuments::all()) {
        SCOPED_TRACE(test.name);
        const QByteArray written = DocumentJson::encode(test.document);
        EXPECT_EQ(written, referenceEncode(test.document));
        // jsonb keeps neither white space nor key order as written, so the text the database
        // returns can differ from the written one and is read as a case of its own.
        for (const QByteArray& stored : { written, PgTestSupport::asJsonb(written) }) {
            SCOPED_TRACE(stored.toStdString());
            expectSameDocument(decoded(stored), test.document);
            // A separate demand from the round trip above: given this same text, the tree reader
            // must arrive at the same document.
            expectSameDocument(decoded(stored), referenceDecode(stored));
        }
    }
}

TEST_F(DocumentJsonTest, readsOddTextsAsTheTreeReaderDid)
{
    // No expected results are listed, since the tree reader supplies them; good and broken texts
    // can stand side by side. The integers include both ends of the qint64 range and the first
    // value beyond each.
    const std::vector<QByteArray> texts = {
        " \t\r\n{ \"a\" : [ 1 , -0 , true , false , null ] , \"b\" : { \"m\" : { } } } \n",
        R"({"a": "\q\/\u00e9\u00E9"})",
        R"({"a": "\ud83d\ude00", "b": "\ud800x", "c": "\udc00"})",
        "{\"a\": \"\x01raw\x1f\"}",
        "{\"a\": \"\xef\xbf\xbd\"}",
        "{\"a\": \"\xff\"}",
        "{\"a\": \"\xc0\x80\"}",
        "{\"a\": \"\xed\xa0\x80\"}",
        "{\"\xe6\x97\xa5\": 1, \"a\\\"b\": 2}",
        R"({"a": {"t": 1.0}, "b": {"t": -5e2}, "c": {"t": 1.5}, "d": {"t": 1e30}, "e": {"t": 99999999999999999999}})",
        R"({"a": {"d": "1e3"}, "b": {"d": "  2"}, "c": {"d": "0x10"}})",
        R"({"a": {"z": "YQBi"}, "b": {"z": "not base64!"}})",
        R"({"a": 1e2})",
        R"({"a": 01})",
        R"({"a": -})",
        R"({"a": +1})",
        R"({"a": 1.})",
        R"({"a": -5.0e+2, "b": 1e, "c": 1.5})",
        R"({"a": 1e})",
        R"({"a": 9223372036854775807, "b": -9223372036854775808, "c": 9223372036854775808})",
        R"({"a": -9223372036854775809})",
        R"({"a": 1e18, "b": -0.0})",
        R"({"a": [1,]})",
        R"({"a": {"t": 1, "d": "1"}})",
        R"({"a": {"t": true}})",
        R"({"a": 1, "a": 2})",
        R"({"a" 1})",
        R"({"a": nul})",
        R"({"a": "unterminated)",
        R"({"a": "\u00g0"})",
        R"({"a": "\)",
    };
    for (const QByteArray& text : texts) {
        SCOPED_TRACE(text.toStdString());
        expectSameDocument(decoded(text), referenceDecode(text));
    }
    // Nesting: the tree reader's limit of 1,024 objects and arrays.
    for (const int depth : { 1023, 1024, 1025 }) {
        SCOPED_TRACE(depth);
        // The outer object is one level, so depth - 1 arrays go inside it: depth 1024 means 1,023
        // brackets.
        const QByteArray text = "{\"a\":" + QByteArray(depth - 1, '[') + QByteArray(depth - 1, ']') + "}";
        expectSameDocument(decoded(text), referenceDecode(text));
    }
}

TEST_F(DocumentJsonTest, fieldNameWithNulIsRefused)
{
    // The NUL is appended as a QChar. Unlike a string value, a field name has no tagged form to
    // move into, so the encoder can only refuse it.
    const ValueMap document { { QStringLiteral("a") + QChar(0), qint64(1) } };
    EXPECT_EQ(PgTestSupport::codeOf([&] { DocumentJson::encode(document); }), CloudError::invalidArgument);
    // The same rule one level down, with a name that is nothing but NUL: names inside a nested map
    // are checked too.
    const ValueMap nested { { "m", ValueMap { { QString(QChar(0)), true } } } };
    EXPECT_EQ(PgTestSupport::codeOf([&] { DocumentJson::encode(nested); }), CloudError::invalidArgument);
}

} // namespace
