#include "server/store/DocumentJson.h"

#include "cloud/CloudError.h"
#include "cloud/WellFormedText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <cmath>

namespace server {

using cloud::CloudError;
using cloud::Value;
using cloud::ValueList;
using cloud::ValueMap;

namespace {

CloudError unreadable()
{
    return CloudError::database(CloudError::dataLoss, QStringLiteral("A stored document cannot be read."));
}

QJsonValue encodeString(const QString& text)
{
    if (!text.contains(QChar(0)))
        return text;
    return QJsonObject { { QStringLiteral("z"), QString::fromLatin1(text.toUtf8().toBase64()) } };
}

QString doubleText(double value)
{
    // The shortest text that reads back as the same double; Qt writes -0 as "0".
    if (value == 0 && std::signbit(value))
        return QStringLiteral("-0");
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QJsonObject encodeMap(const ValueMap& map);

QJsonValue encodeValue(const Value& value)
{
    switch (value.kind()) {
    case Value::Kind::null:
        return QJsonValue(QJsonValue::Null);
    case Value::Kind::boolean:
        return *value.boolean();
    case Value::Kind::integer:
        return *value.integer();
    case Value::Kind::real:
        return QJsonObject { { QStringLiteral("d"), doubleText(*value.real()) } };
    case Value::Kind::string:
        return encodeString(*value.string());
    case Value::Kind::timestamp:
        return QJsonObject { { QStringLiteral("t"), value.timestamp()->time.toMSecsSinceEpoch() } };
    case Value::Kind::array: {
        QJsonArray array;
        for (const Value& item : *value.array())
            array.append(encodeValue(item));
        return array;
    }
    case Value::Kind::map:
        return QJsonObject { { QStringLiteral("m"), encodeMap(*value.map()) } };
    }
    return {};
}

QJsonObject encodeMap(const ValueMap& map)
{
    QJsonObject object;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (it.key().contains(QChar(0)))
            throw CloudError::database(
                CloudError::invalidArgument, QStringLiteral("A field name cannot hold the character U+0000."));
        object.insert(it.key(), encodeValue(it.value()));
    }
    return object;
}

ValueMap decodeMap(const QJsonObject& object);

double decodeDouble(const QJsonValue& text)
{
    if (!text.isString())
        throw unreadable();
    bool ok = false;
    const double value = text.toString().toDouble(&ok);
    if (!ok)
        throw unreadable();
    return value;
}

Value decodeTagged(const QJsonObject& object)
{
    if (object.size() != 1)
        throw unreadable();
    const QString tag = object.begin().key();
    const QJsonValue inner = object.begin().value();
    if (tag == QLatin1String("d"))
        return decodeDouble(inner);
    if (tag == QLatin1String("t") && inner.isDouble())
        return cloud::Timestamp { QDateTime::fromMSecsSinceEpoch(inner.toInteger(), QTimeZone::utc()) };
    if (tag == QLatin1String("m") && inner.isObject())
        return decodeMap(inner.toObject());
    if (tag == QLatin1String("z") && inner.isString())
        return QString::fromUtf8(QByteArray::fromBase64(inner.toString().toLatin1()));
    throw unreadable();
}

Value decodeValue(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Null:
        return {};
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double: {
        // Only integers are written bare; toInteger() is exact for every 64-bit one.
        const QVariant number = value.toVariant();
        if (number.typeId() == QMetaType::LongLong)
            return number.toLongLong();
        throw unreadable();
    }
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Array: {
        ValueList list;
        const QJsonArray array = value.toArray();
        list.reserve(array.size());
        for (const QJsonValue& item : array)
            list.append(decodeValue(item));
        return list;
    }
    case QJsonValue::Object:
        return decodeTagged(value.toObject());
    case QJsonValue::Undefined:
        break;
    }
    throw unreadable();
}

ValueMap decodeMap(const QJsonObject& object)
{
    // A JSON object's members come in the map's own key order: each goes at the end, without
    // a search.
    ValueMap map;
    for (auto it = object.begin(); it != object.end(); ++it)
        map.insert(map.cend(), it.key(), decodeValue(it.value()));
    return map;
}

} // namespace

QByteArray DocumentJson::encode(const ValueMap& document)
{
    // jsonb refuses an unpaired surrogate with an error of its own: refused here as the
    // writer's mistake, whoever the writer is.
    cloud::WellFormedText::requireFields(document);
    return QJsonDocument(encodeMap(document)).toJson(QJsonDocument::Compact);
}

ValueMap DocumentJson::decode(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw unreadable();
    return decodeMap(document.object());
}

std::optional<QByteArray> DocumentJson::filter(const cloud::Query& query)
{
    QJsonObject object;
    for (const cloud::QueryFilter& filter : query.filters()) {
        // No stored field has such a name (encode() refuses it), and jsonb could not hold it.
        if (filter.field.contains(QChar(0)))
            return std::nullopt;
        const QJsonValue wanted = encodeString(filter.value);
        const auto existing = object.constFind(filter.field);
        if (existing != object.constEnd() && existing.value() != wanted)
            return std::nullopt;
        object.insert(filter.field, wanted);
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace server
