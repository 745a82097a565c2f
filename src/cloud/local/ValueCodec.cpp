#include "cloud/local/ValueCodec.h"

#include "cloud/CloudError.h"
#include "cloud/WellFormedText.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborStreamWriter>
#include <QCborValue>
#include <QTimeZone>

namespace cloud::local {

namespace {

// Private CBOR tag for "milliseconds since the Unix epoch, UTC".
constexpr auto timestampTag = QCborTag(0x5154);

void write(QCborStreamWriter& writer, const Value& value);

void writeMap(QCborStreamWriter& writer, const ValueMap& map)
{
    writer.startMap(quint64(map.size()));
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        writer.append(it.key());
        write(writer, it.value());
    }
    writer.endMap();
}

void write(QCborStreamWriter& writer, const Value& value)
{
    switch (value.kind()) {
    case Value::Kind::null:
        writer.append(nullptr);
        return;
    case Value::Kind::boolean:
        writer.append(*value.boolean());
        return;
    case Value::Kind::integer:
        writer.append(*value.integer());
        return;
    case Value::Kind::real:
        writer.append(*value.real());
        return;
    case Value::Kind::string:
        writer.append(*value.string());
        return;
    case Value::Kind::timestamp:
        writer.append(timestampTag);
        writer.append(qint64(value.timestamp()->time.toMSecsSinceEpoch()));
        return;
    case Value::Kind::array:
        writer.startArray(quint64(value.array()->size()));
        for (const Value& item : *value.array())
            write(writer, item);
        writer.endArray();
        return;
    case Value::Kind::map:
        writeMap(writer, *value.map());
        return;
    }
}

// The bytes of a CBOR head that carries `argument` (a length, a number or a tag).
qint64 headSize(quint64 argument)
{
    if (argument < 24)
        return 1;
    if (argument <= 0xff)
        return 2;
    if (argument <= 0xffff)
        return 3;
    if (argument <= 0xffffffffULL)
        return 5;
    return 9;
}

qint64 integerSize(qint64 number)
{
    // A negative number n is written as -1 - n.
    return headSize(number < 0 ? quint64(-1 - number) : quint64(number));
}

// Counted on the UTF-16 units, as QCborStreamWriter converts them: each half of a surrogate
// pair is two of the pair's four bytes (an unpaired surrogate never gets here).
qint64 textSize(const QString& text)
{
    quint64 utf8 = 0;
    for (const QChar unit : text) {
        const char16_t code = unit.unicode();
        if (code < 0x80)
            utf8 += 1;
        else if (code < 0x800 || QChar::isSurrogate(code))
            utf8 += 2;
        else
            utf8 += 3;
    }
    return headSize(utf8) + qint64(utf8);
}

qint64 sizeOf(const Value& value);

qint64 mapSize(const ValueMap& map)
{
    qint64 size = headSize(quint64(map.size()));
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        size += textSize(it.key()) + sizeOf(it.value());
    return size;
}

qint64 sizeOf(const Value& value)
{
    switch (value.kind()) {
    case Value::Kind::null:
    case Value::Kind::boolean:
        return 1;
    case Value::Kind::integer:
        return integerSize(*value.integer());
    case Value::Kind::real:
        return 9;
    case Value::Kind::string:
        return textSize(*value.string());
    case Value::Kind::timestamp:
        return headSize(quint64(timestampTag)) + integerSize(value.timestamp()->time.toMSecsSinceEpoch());
    case Value::Kind::array: {
        qint64 size = headSize(quint64(value.array()->size()));
        for (const Value& item : *value.array())
            size += sizeOf(item);
        return size;
    }
    case Value::Kind::map:
        return mapSize(*value.map());
    }
    return 0;
}

ValueMap mapFromCbor(const QCborMap& map);

Value fromCbor(const QCborValue& value)
{
    switch (value.type()) {
    case QCborValue::False:
    case QCborValue::True:
        return Value(value.toBool());
    case QCborValue::Integer:
        return Value(value.toInteger());
    case QCborValue::Double:
        return Value(value.toDouble());
    case QCborValue::String:
        return Value(value.toString());
    case QCborValue::Array: {
        ValueList list;
        const QCborArray array = value.toArray();
        list.reserve(array.size());
        for (const QCborValue& item : array)
            list.append(fromCbor(item));
        return Value(list);
    }
    case QCborValue::Map:
        return Value(mapFromCbor(value.toMap()));
    case QCborValue::Tag:
        // A tagged number beyond 64 bits arrives as a double: not a time this codec wrote.
        if (value.tag() == timestampTag && value.taggedValue().isInteger())
            return Value(
                Timestamp { QDateTime::fromMSecsSinceEpoch(value.taggedValue().toInteger(), QTimeZone::utc()) });
        break;
    default:
        break;
    }
    return Value();
}

ValueMap mapFromCbor(const QCborMap& map)
{
    // Stored maps are written in key order: each key goes at the end, without a search.
    ValueMap result;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        result.insert(result.cend(), it.key().toString(), fromCbor(it.value()));
    return result;
}

} // namespace

QByteArray ValueCodec::encode(const ValueMap& document)
{
    // CBOR text is UTF-8: an unpaired surrogate would be stored as "?", another text than the
    // one written.
    WellFormedText::requireFields(document);
    QByteArray bytes;
    bytes.reserve(encodedSize(document));
    QCborStreamWriter writer(&bytes);
    writeMap(writer, document);
    return bytes;
}

qint64 ValueCodec::encodedSize(const ValueMap& document)
{
    return mapSize(document);
}

ValueMap ValueCodec::decode(const QByteArray& bytes)
{
    QCborParserError error;
    const QCborValue value = QCborValue::fromCbor(bytes, &error);
    if (error.error != QCborError::NoError || !value.isMap())
        throw CloudError::database(CloudError::dataLoss, QStringLiteral("A stored document cannot be read."));
    return mapFromCbor(value.toMap());
}

} // namespace cloud::local
