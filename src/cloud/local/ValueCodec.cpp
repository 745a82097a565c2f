#include "cloud/local/ValueCodec.h"

#include "cloud/CloudError.h"
#include "cloud/WellFormedText.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QTimeZone>

namespace cloud::local {

namespace {

// Private CBOR tag for "milliseconds since the Unix epoch, UTC".
constexpr auto timestampTag = QCborTag(0x5154);

QCborValue toCbor(const Value& value)
{
    switch (value.kind()) {
    case Value::Kind::null:
        return QCborValue(nullptr);
    case Value::Kind::boolean:
        return QCborValue(*value.boolean());
    case Value::Kind::integer:
        return QCborValue(*value.integer());
    case Value::Kind::real:
        return QCborValue(*value.real());
    case Value::Kind::string:
        return QCborValue(*value.string());
    case Value::Kind::timestamp:
        return QCborValue(timestampTag, QCborValue(value.timestamp()->time.toMSecsSinceEpoch()));
    case Value::Kind::array: {
        QCborArray array;
        for (const Value& item : *value.array())
            array.append(toCbor(item));
        return array;
    }
    case Value::Kind::map: {
        QCborMap map;
        for (auto it = value.map()->cbegin(); it != value.map()->cend(); ++it)
            map.insert(it.key(), toCbor(it.value()));
        return map;
    }
    }
    return {};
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
    ValueMap result;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        result.insert(it.key().toString(), fromCbor(it.value()));
    return result;
}

} // namespace

QByteArray ValueCodec::encode(const ValueMap& document)
{
    // CBOR text is UTF-8: an unpaired surrogate would be stored as "?", another text than the
    // one written.
    WellFormedText::requireFields(document);
    return toCbor(Value(document)).toCbor();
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
