/*
 * Converts values, documents, queries, writes and errors to and from tagged JSON, and maps errors
 * to HTTP statuses. Each from function has a to function that reads its output back and throws
 * when a required part has the wrong shape. Decoding runs from the outer object inwards: toValue
 * hands lists to toList and maps to toFields, and both return to toValue for their contents.
 * String values, field names and required strings pass through WellFormedText on the way in.
 * Nothing is kept between calls.
 */
#include "cloud/wire/WireJson.h"

#include "cloud/WellFormedText.h"

#include <QTimeZone>

#include <cmath>
#include <limits>
#include <optional>

namespace cloud::wire {

namespace {

// Shape errors carry invalidArgument, which httpStatus answers with 400.
CloudError malformed(const QString& what)
{
    return CloudError::database(CloudError::invalidArgument, QStringLiteral("Malformed %1.").arg(what));
}

// toObject() alone would turn a missing or mistyped member into an empty object; the test makes
// both an error that names the part.
QJsonObject requireObject(const QJsonValue& json, const QString& what)
{
    if (!json.isObject())
        throw malformed(what);
    return json.toObject();
}

// The one member of a tagged object.
std::pair<QString, QJsonValue> onlyMember(const QJsonValue& json, const QString& what)
{
    const QJsonObject object = requireObject(json, what);
    // An empty object has no member for begin() to read, and a second member would leave the kind
    // ambiguous.
    if (object.size() != 1)
        throw malformed(what);
    // The pair holds its own copies, so it may outlive the local object.
    return { object.begin().key(), object.begin().value() };
}

QJsonValue fromDouble(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    // A JSON number writer prints -0 as 0: the sign travels as text, like NaN and the infinities.
    if (value == 0 && std::signbit(value))
        return QStringLiteral("-0");
    return value;
}

// Takes a number as it is; otherwise the text must be one of the four words, compared with case.
// "1.5" as text is refused, and so is a boolean, which toString() reads as empty.
double toDouble(const QJsonValue& json)
{
    if (json.isDouble())
        return json.toDouble();
    const QString text = json.toString();
    if (text == QLatin1String("NaN"))
        return std::numeric_limits<double>::quiet_NaN();
    if (text == QLatin1String("Infinity"))
        return std::numeric_limits<double>::infinity();
    if (text == QLatin1String("-Infinity"))
        return -std::numeric_limits<double>::infinity();
    if (text == QLatin1String("-0"))
        return -0.0;
    throw malformed(QStringLiteral("double"));
}

// The decimal text every client writes (an optional minus, at most 18 digits: no overflow),
// read without the locale-aware reader; nullopt for any other text.
std::optional<qint64> plainInteger(QStringView text)
{
    const bool negative = text.startsWith(u'-');
    const QStringView digits = negative ? text.sliced(1) : text;
    // The largest text let through, 18 nines, is below the qint64 maximum of 9223372036854775807,
    // so the loop needs no overflow test. A lone minus leaves no digits and is turned away here.
    if (digits.isEmpty() || digits.size() > 18)
        return std::nullopt;
    qint64 value = 0;
    for (const QChar digit : digits) {
        if (digit < u'0' || digit > u'9')
            return std::nullopt;
        // For "-42" the value goes from 0 to 4 to 42, and the sign is applied at the end.
        value = value * 10 + (digit.unicode() - u'0');
    }
    return negative ? -value : value;
}

// plainInteger is the short way for common input. Its nullopt means "not read", not "invalid": a
// 19-digit number such as 9223372036854775807 is valid and is read by toLongLong, while
// 9223372036854775808 overflows there and throws.
qint64 toInteger(const QJsonValue& json)
{
    if (!json.isString())
        throw malformed(QStringLiteral("integer"));
    const QString text = json.toString();
    if (const std::optional<qint64> plain = plainInteger(text))
        return *plain;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok)
        throw malformed(QStringLiteral("integer"));
    return value;
}

// The name in `what` is used only when the content is no array at all; a bad element throws from
// toValue with a message of its own.
ValueList toList(const QJsonValue& json, const QString& what)
{
    if (!json.isArray())
        throw malformed(what);
    ValueList list;
    const QJsonArray array = json.toArray();
    list.reserve(array.size());
    for (const QJsonValue& item : array)
        list.append(WireJson::toValue(item));
    return list;
}

// Each element gets its own tag, so a list may mix kinds: [{"int": "1"}, {"string": "a"}].
QJsonArray fromList(const ValueList& list)
{
    QJsonArray array;
    for (const Value& item : list)
        array.append(WireJson::fromValue(item));
    return array;
}

} // namespace

// Each kind becomes an object with one member, the shape onlyMember demands on the way back. Null
// has a tag too, which keeps a stored null apart from a missing field. The getters are
// dereferenced unchecked because the switch has settled the kind.
QJsonObject WireJson::fromValue(const Value& value)
{
    switch (value.kind()) {
    case Value::Kind::null:
        return { { QStringLiteral("null"), QJsonValue::Null } };
    case Value::Kind::boolean:
        return { { QStringLiteral("bool"), *value.boolean() } };
    case Value::Kind::integer:
        // Written as text so that all 64 bits survive a reader that holds JSON numbers as doubles
        // and would round 9007199254740993.
        return { { QStringLiteral("int"), QString::number(*value.integer()) } };
    case Value::Kind::real:
        return { { QStringLiteral("double"), fromDouble(*value.real()) } };
    case Value::Kind::string:
        return { { QStringLiteral("string"), *value.string() } };
    case Value::Kind::timestamp:
        return { { QStringLiteral("timestamp"), value.timestamp()->time.toMSecsSinceEpoch() } };
    case Value::Kind::array:
        return { { QStringLiteral("array"), fromList(*value.array()) } };
    case Value::Kind::map:
        return { { QStringLiteral("map"), fromFields(*value.map()) } };
    }
    return {};
}

// The tag picks the branch, and the content must fit it. {"null": 0} and {"bool": 1} miss their
// branches and reach the last throw, while int, double, array and map leave the check of the
// content to their helpers.
Value WireJson::toValue(const QJsonValue& json)
{
    const auto [kind, content] = onlyMember(json, QStringLiteral("value"));
    if (kind == QLatin1String("null") && content.isNull())
        return Value();
    if (kind == QLatin1String("bool") && content.isBool())
        return Value(content.toBool());
    if (kind == QLatin1String("int"))
        return Value(toInteger(content));
    if (kind == QLatin1String("double"))
        return Value(toDouble(content));
    if (kind == QLatin1String("string") && content.isString()) {
        const QString text = content.toString();
        // Since lists and maps come back to this function, the check covers text at any depth of a
        // document.
        WellFormedText::require(text, QStringLiteral("text"));
        return Value(text);
    }
    if (kind == QLatin1String("timestamp") && content.isDouble()) {
        const double ms = content.toDouble();
        // The limit of 9e15 lies below 2^53, about 9.007e15, so each whole number up to it is
        // exact as a double and the cast to qint64 cannot overflow. 1.5 and 1e300 are both
        // refused.
        if (ms != std::floor(ms) || std::abs(ms) > 9e15)
            throw malformed(QStringLiteral("timestamp"));
        return Value(Timestamp { QDateTime::fromMSecsSinceEpoch(qint64(ms), QTimeZone::utc()) });
    }
    if (kind == QLatin1String("array"))
        return Value(toList(content, QStringLiteral("array")));
    if (kind == QLatin1String("map"))
        return Value(toFields(content));
    throw malformed(QStringLiteral("value"));
}

// Gives the bare object: fromValue puts it under "map" for a nested map, while snapshots and
// writes put it under "data".
QJsonObject WireJson::fromFields(const ValueMap& fields)
{
    QJsonObject object;
    for (auto it = fields.cbegin(); it != fields.cend(); ++it)
        object.insert(it.key(), fromValue(it.value()));
    return object;
}

// An absent member is undefined and fails in requireObject, so a set write without data is
// refused, while an empty object gives an empty map.
ValueMap WireJson::toFields(const QJsonValue& json)
{
    const QJsonObject object = requireObject(json, QStringLiteral("fields"));
    // A JSON object's members come in the map's own key order: each goes at the end, without
    // a search.
    ValueMap fields;
    for (auto it = object.begin(); it != object.end(); ++it) {
        // Each key() builds a new string from the JSON object: once per member.
        const QString key = it.key();
        WellFormedText::require(key, QStringLiteral("field name"));
        // The position is only a hint: should a key not belong at the end, QMap still puts it in
        // its place, just more slowly.
        fields.insert(fields.cend(), key, toValue(it.value()));
    }
    return fields;
}

// The data is always written, as an empty object for a document without fields, although
// toSnapshot also accepts its absence.
QJsonObject WireJson::fromSnapshot(const DocumentSnapshot& snapshot)
{
    return { { QStringLiteral("collection"), snapshot.collection }, { QStringLiteral("id"), snapshot.id },
        { QStringLiteral("exists"), snapshot.exists }, { QStringLiteral("data"), fromFields(snapshot.data) } };
}

// Needs exists, collection and id. The data is optional but is read whenever it is there, whatever
// exists says; a null counts as there and throws in toFields.
DocumentSnapshot WireJson::toSnapshot(const QJsonValue& json)
{
    const QJsonObject object = requireObject(json, QStringLiteral("snapshot"));
    const QJsonValue exists = object.value(QStringLiteral("exists"));
    if (!exists.isBool())
        throw malformed(QStringLiteral("snapshot"));
    DocumentSnapshot snapshot;
    snapshot.collection = requireString(object, QStringLiteral("collection"));
    snapshot.id = requireString(object, QStringLiteral("id"));
    snapshot.exists = exists.toBool();
    if (object.contains(QStringLiteral("data")))
        snapshot.data = toFields(object.value(QStringLiteral("data")));
    return snapshot;
}

QJsonArray WireJson::fromSnapshots(const QList<DocumentSnapshot>& snapshots)
{
    QJsonArray array;
    for (const DocumentSnapshot& snapshot : snapshots)
        array.append(fromSnapshot(snapshot));
    return array;
}

// One bad item throws, so a partial list is not returned.
QList<DocumentSnapshot> WireJson::toSnapshots(const QJsonValue& json)
{
    if (!json.isArray())
        throw malformed(QStringLiteral("snapshot list"));
    QList<DocumentSnapshot> snapshots;
    for (const QJsonValue& item : json.toArray())
        snapshots.append(toSnapshot(item));
    return snapshots;
}

// A plain value goes in its ordinary tagged form with no operation around it. Array operations
// send the bare list, so removing "a" gives {"arrayRemove": [{"string": "a"}]}, and an increment
// sends a tagged number.
QJsonObject WireJson::fromFieldUpdate(const FieldValue& update)
{
    switch (update.kind()) {
    case FieldValue::Kind::value:
        return fromValue(update.value());
    case FieldValue::Kind::deleteField:
        return { { QStringLiteral("delete"), true } };
    case FieldValue::Kind::arrayUnion:
        // The dereference relies on both array operations holding their elements as an array
        // value.
        return { { QStringLiteral("arrayUnion"), fromList(*update.value().array()) } };
    case FieldValue::Kind::arrayRemove:
        return { { QStringLiteral("arrayRemove"), fromList(*update.value().array()) } };
    case FieldValue::Kind::increment:
        return { { QStringLiteral("increment"), fromValue(update.value()) } };
    }
    return {};
}

// Operations and value kinds share the one tag position and have no name in common. What is no
// operation is read again from the whole json, because toValue needs the tag as well as the
// content. {"delete": false} goes that way too and is refused there as an unknown kind.
FieldValue WireJson::toFieldUpdate(const QJsonValue& json)
{
    const auto [kind, content] = onlyMember(json, QStringLiteral("field update"));
    if (kind == QLatin1String("delete") && content == QJsonValue(true))
        return FieldValue::deleteField();
    if (kind == QLatin1String("arrayUnion"))
        return FieldValue::arrayUnion(toList(content, QStringLiteral("arrayUnion")));
    if (kind == QLatin1String("arrayRemove"))
        return FieldValue::arrayRemove(toList(content, QStringLiteral("arrayRemove")));
    if (kind == QLatin1String("increment")) {
        // toValue keeps the two number types apart: {"int": "1"} adds an integer, {"double": 1} a
        // real.
        const Value amount = toValue(content);
        if (amount.integer())
            return FieldValue::increment(*amount.integer());
        if (amount.real())
            return FieldValue::increment(*amount.real());
        throw malformed(QStringLiteral("increment"));
    }
    return FieldValue(toValue(json));
}

// The filters member is written even when the list is empty, and its values are plain text, as
// toQuery requires.
QJsonObject WireJson::fromQuery(const Query& query)
{
    QJsonArray filters;
    for (const QueryFilter& filter : query.filters())
        filters.append(
            QJsonObject { { QStringLiteral("field"), filter.field }, { QStringLiteral("value"), filter.value } });
    return { { QStringLiteral("collection"), query.collection() }, { QStringLiteral("filters"), filters } };
}

Query WireJson::toQuery(const QJsonValue& json)
{
    const QJsonObject object = requireObject(json, QStringLiteral("query"));
    Query query(requireString(object, QStringLiteral("collection")));
    const QJsonValue filters = object.value(QStringLiteral("filters"));
    // Only a missing list means "no filters". A null or other non-array throws below, so a garbled
    // list does not widen the query to the whole collection.
    if (filters.isUndefined())
        return query;
    if (!filters.isArray())
        throw malformed(QStringLiteral("query"));
    for (const QJsonValue& item : filters.toArray()) {
        const QJsonObject filter = requireObject(item, QStringLiteral("filter"));
        // whereEqualTo gives back the extended query, which must be assigned or the filter is
        // lost.
        query = query.whereEqualTo(
            requireString(filter, QStringLiteral("field")), requireString(filter, QStringLiteral("value")));
    }
    return query;
}

// The kind decides which payload goes along; a remove carries nothing beyond its kind, collection
// and id.
QJsonObject WireJson::fromWrite(const WriteOperation& write)
{
    QJsonObject object { { QStringLiteral("collection"), write.collection }, { QStringLiteral("id"), write.id } };
    switch (write.kind) {
    case WriteOperation::Kind::set:
        object.insert(QStringLiteral("kind"), QStringLiteral("set"));
        object.insert(QStringLiteral("data"), fromFields(write.data));
        break;
    case WriteOperation::Kind::update: {
        QJsonObject updates;
        for (auto it = write.updates.cbegin(); it != write.updates.cend(); ++it)
            updates.insert(it.key(), fromFieldUpdate(it.value()));
        object.insert(QStringLiteral("kind"), QStringLiteral("update"));
        object.insert(QStringLiteral("updates"), updates);
        break;
    }
    case WriteOperation::Kind::remove:
        object.insert(QStringLiteral("kind"), QStringLiteral("remove"));
        break;
    }
    return object;
}

// Reads the address first, since all kinds need it, then the payload of the kind. An update's
// payload may hold operations because it goes through toFieldUpdate; a set's goes through
// toFields, where {"delete": true} is an unknown value kind and throws.
WriteOperation WireJson::toWrite(const QJsonValue& json)
{
    const QJsonObject object = requireObject(json, QStringLiteral("write"));
    WriteOperation write;
    write.collection = requireString(object, QStringLiteral("collection"));
    write.id = requireString(object, QStringLiteral("id"));
    const QString kind = requireString(object, QStringLiteral("kind"));
    if (kind == QLatin1String("set")) {
        write.kind = WriteOperation::Kind::set;
        write.data = toFields(object.value(QStringLiteral("data")));
    } else if (kind == QLatin1String("update")) {
        write.kind = WriteOperation::Kind::update;
        // An update must have an updates object, though it may be empty.
        const QJsonObject updates = requireObject(object.value(QStringLiteral("updates")), QStringLiteral("write"));
        for (auto it = updates.begin(); it != updates.end(); ++it) {
            const QString key = it.key();
            WellFormedText::require(key, QStringLiteral("field name"));
            // The keys come sorted here as in toFields, hence the same hint.
            write.updates.insert(write.updates.cend(), key, toFieldUpdate(it.value()));
        }
    } else if (kind == QLatin1String("remove")) {
        write.kind = WriteOperation::Kind::remove;
    } else {
        throw malformed(QStringLiteral("write"));
    }
    return write;
}

// Null details are left out of the object, and toError reads their absence as a null Value.
QJsonObject WireJson::fromError(const CloudError& error)
{
    QJsonObject userInfo;
    for (auto it = error.userInfo().cbegin(); it != error.userInfo().cend(); ++it)
        userInfo.insert(it.key(), it.value());
    QJsonObject object { { QStringLiteral("domain"), error.domain() }, { QStringLiteral("code"), error.code() },
        { QStringLiteral("message"), error.localizedDescription() }, { QStringLiteral("userInfo"), userInfo } };
    if (!error.details().isNull())
        object.insert(QStringLiteral("details"), fromValue(error.details()));
    return object;
}

// Strict about code and domain, lenient about message and userInfo, which read as empty when
// missing.
CloudError WireJson::toError(const QJsonValue& json)
{
    const QJsonObject object = requireObject(json, QStringLiteral("error"));
    const QJsonValue code = object.value(QStringLiteral("code"));
    if (!code.isDouble())
        throw malformed(QStringLiteral("error"));
    QMap<QString, QString> userInfo;
    const QJsonObject info = object.value(QStringLiteral("userInfo")).toObject();
    for (auto it = info.begin(); it != info.end(); ++it)
        userInfo.insert(it.key(), it.value().toString());
    const QJsonValue details = object.value(QStringLiteral("details"));
    // The undefined test has to come before toValue, which would throw for an error that simply
    // has no details. Details that are there must be a valid tagged value.
    return CloudError(requireString(object, QStringLiteral("domain")), code.toInt(),
        object.value(QStringLiteral("message")).toString(), userInfo,
        details.isUndefined() ? Value() : toValue(details));
}

// Absent, null and non-text members fail alike, with the key in the message. Only the type is
// tested here, not the length, so a caller that needs a non-empty string must see to that itself.
QString WireJson::requireString(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        throw malformed(QStringLiteral("request: \"%1\" must be text").arg(key));
    const QString text = value.toString();
    WellFormedText::require(text, QStringLiteral("text (\"%1\")").arg(key));
    return text;
}

// Auth errors are handled first and leave from their own switch, so their codes are not measured
// against the database codes below. Several codes share a status, so the status alone does not
// lead back to the code; the exact one is in the object fromError builds.
int WireJson::httpStatus(const CloudError& error)
{
    if (error.domain() == CloudError::authDomain) {
        switch (error.code()) {
        case CloudError::tooManyRequests:
            return 429;
        case CloudError::internalError:
            return 500;
        default:
            // Auth codes not named above split at 17000: 17000 itself gives 400, a smaller one
            // 500.
            return error.code() >= 17000 ? 400 : 500;
        }
    }
    switch (error.code()) {
    case CloudError::invalidArgument:
    case CloudError::outOfRange:
    case CloudError::failedPrecondition:
        return 400;
    case CloudError::unauthenticated:
        return 401;
    case CloudError::permissionDenied:
        return 403;
    case CloudError::notFound:
        return 404;
    case CloudError::alreadyExists:
    case CloudError::aborted:
        return 409;
    case CloudError::resourceExhausted:
        return 429;
    case CloudError::unimplemented:
        return 501;
    case CloudError::unavailable:
        return 503;
    case CloudError::deadlineExceeded:
        return 504;
    // A code without a row of its own, including one added later, is reported as a server error.
    default:
        return 500;
    }
}

} // namespace cloud::wire
