/*
 * Translates between the cloud value types and the JSON the server speaks, in both directions.
 * Values and field maps recurse through each other: a map goes through encodeFields or
 * decodeFields, which come back to encodeValue or decodeValue for each entry, so one bad leaf deep
 * in a document fails the decoding of the whole document. The first half holds the client's forms
 * and reports bad input as dataLoss; the second half holds the server's forms and reports it as
 * invalidArgument. The functions share no state and may be called in any order.
 */
#include "cloud/remote/WireFormat.h"

#include <QTimeZone>

#include <cmath>
#include <limits>

namespace cloud::remote::WireFormat {

namespace {

// The dataLoss code marks a failure of the value decoders. decodeWrites looks for exactly this
// code to turn the same failure into invalidArgument, so the two belong together.
CloudError malformed(const QString& what)
{
    return CloudError::database(CloudError::dataLoss, QStringLiteral("The server sent a malformed %1.").arg(what));
}

// Gives a JSON number for a finite value and text otherwise, so decodeDouble has to accept both
// shapes.
QJsonValue encodeDouble(double value)
{
    // JSON has no NaN or infinities: they travel as text.
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    return value;
}

// Accepts a JSON number or one of the three words encodeDouble writes, compared with case.
// Anything else, such as true or an object, reads as empty text at toString() and so reaches the
// throw.
double decodeDouble(const QJsonValue& json)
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
    throw malformed(QStringLiteral("number"));
}

// Integers travel as decimal text because a reader that holds JSON numbers as doubles is exact
// only up to 2^53: 9007199254740993 would come back as 9007199254740992.
qint64 decodeInteger(const QJsonValue& json)
{
    bool ok = false;
    const qint64 value = json.toString().toLongLong(&ok);
    // Empty text and numbers beyond 64 bits, such as 9223372036854775808, leave ok false.
    if (!json.isString() || !ok)
        throw malformed(QStringLiteral("integer"));
    return value;
}

// Array operations carry the bare element list: encodeValue gives {"array": [...]} and the wrapper
// is taken off, so a union with 7 becomes {"arrayUnion": [{"int": "7"}]}. An increment keeps its
// tagged value, {"increment": {"int": "1"}}, so the other side can tell an integer step from a
// real one.
QJsonObject encodeFieldValue(const FieldValue& update)
{
    switch (update.kind()) {
    case FieldValue::Kind::value:
        return encodeValue(update.value()).toObject();
    case FieldValue::Kind::deleteField:
        return {{QStringLiteral("delete"), true}};
    case FieldValue::Kind::arrayUnion:
        return {{QStringLiteral("arrayUnion"), encodeValue(update.value()).toObject().value(QStringLiteral("array"))}};
    case FieldValue::Kind::arrayRemove:
        return {{QStringLiteral("arrayRemove"), encodeValue(update.value()).toObject().value(QStringLiteral("array"))}};
    case FieldValue::Kind::increment:
        return {{QStringLiteral("increment"), encodeValue(update.value())}};
    }
    return {};
}

// decodeWrites compares against these same words, so a change here needs the same change there.
QString writeKind(WriteOperation::Kind kind)
{
    switch (kind) {
    case WriteOperation::Kind::set:
        return QStringLiteral("set");
    case WriteOperation::Kind::update:
        return QStringLiteral("update");
    case WriteOperation::Kind::remove:
        return QStringLiteral("remove");
    }
    return {};
}

} // namespace

// The getters are dereferenced without a check because the switch has just settled the kind.
// Arrays and maps recurse, so a map with the field a holding [true] becomes {"map": {"a":
// {"array": [{"bool": true}]}}}.
QJsonValue encodeValue(const Value& value)
{
    switch (value.kind()) {
    case Value::Kind::null:
        return QJsonObject{{QStringLiteral("null"), QJsonValue::Null}};
    case Value::Kind::boolean:
        return QJsonObject{{QStringLiteral("bool"), *value.boolean()}};
    case Value::Kind::integer:
        return QJsonObject{{QStringLiteral("int"), QString::number(*value.integer())}};
    case Value::Kind::real:
        return QJsonObject{{QStringLiteral("double"), encodeDouble(*value.real())}};
    case Value::Kind::string:
        return QJsonObject{{QStringLiteral("string"), *value.string()}};
    case Value::Kind::timestamp:
        // Milliseconds since the epoch do not depend on the time zone the QDateTime carries, so
        // decodeValue can restore the same instant in UTC.
        return QJsonObject{{QStringLiteral("timestamp"), value.timestamp()->time.toMSecsSinceEpoch()}};
    case Value::Kind::array: {
        QJsonArray array;
        for (const Value& item : *value.array())
            array.append(encodeValue(item));
        return QJsonObject{{QStringLiteral("array"), array}};
    }
    case Value::Kind::map:
        return QJsonObject{{QStringLiteral("map"), encodeFields(*value.map())}};
    }
    return {};
}

// Reads a tagged object back: the key picks the branch, and the content must have the JSON type
// that goes with it. A known kind with the wrong content, such as {"bool": "yes"}, fails its
// condition, matches no later branch and ends at the last throw like an unknown kind.
Value decodeValue(const QJsonValue& json)
{
    const QJsonObject object = json.toObject();
    // The size test also protects the two constBegin() reads below, which need at least one
    // member.
    if (!json.isObject() || object.size() != 1)
        throw malformed(QStringLiteral("value"));
    const QString kind = object.constBegin().key();
    const QJsonValue inner = object.constBegin().value();
    if (kind == QLatin1String("null"))
        return Value();
    if (kind == QLatin1String("bool") && inner.isBool())
        return Value(inner.toBool());
    if (kind == QLatin1String("int"))
        return Value(decodeInteger(inner));
    if (kind == QLatin1String("double"))
        return Value(decodeDouble(inner));
    if (kind == QLatin1String("string") && inner.isString())
        return Value(inner.toString());
    if (kind == QLatin1String("timestamp") && inner.isDouble())
        return Value(Timestamp{QDateTime::fromMSecsSinceEpoch(inner.toInteger(), QTimeZone::utc())});
    if (kind == QLatin1String("array") && inner.isArray()) {
        ValueList list;
        for (const QJsonValue& item : inner.toArray())
            list.append(decodeValue(item));
        return Value(list);
    }
    // The type of the content is left to decodeFields, so a map that is no object is reported as a
    // malformed document, not as a malformed value.
    if (kind == QLatin1String("map"))
        return Value(decodeFields(inner));
    throw malformed(QStringLiteral("value"));
}

// Only the values get a kind tag. A field that happens to be called "int" stays a plain key and is
// not taken for a kind.
QJsonObject encodeFields(const ValueMap& fields)
{
    QJsonObject object;
    for (auto it = fields.cbegin(); it != fields.cend(); ++it)
        object.insert(it.key(), encodeValue(it.value()));
    return object;
}

// An absent member arrives here as undefined, which is no object, so a document without its data
// throws instead of passing as an empty one. An empty object is valid and gives an empty map.
ValueMap decodeFields(const QJsonValue& json)
{
    if (!json.isObject())
        throw malformed(QStringLiteral("document"));
    ValueMap fields;
    const QJsonObject object = json.toObject();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        fields.insert(it.key(), decodeValue(it.value()));
    return fields;
}

// Filter values go as bare text without a kind tag, which is the form decodeQuery asks for when it
// adds each one as an equality filter.
QJsonObject encodeQuery(const Query& query)
{
    QJsonArray filters;
    for (const QueryFilter& filter : query.filters())
        filters.append(QJsonObject{{QStringLiteral("field"), filter.field}, {QStringLiteral("value"), filter.value}});
    return {{QStringLiteral("collection"), query.collection()}, {QStringLiteral("filters"), filters}};
}

// Sends just the payload that belongs to the kind: data for a set, updates for an update, neither
// for a remove.
QJsonObject encodeWrite(const WriteOperation& write)
{
    QJsonObject object{{QStringLiteral("kind"), writeKind(write.kind)},
                       {QStringLiteral("collection"), write.collection},
                       {QStringLiteral("id"), write.id}};
    if (write.kind == WriteOperation::Kind::set)
        object.insert(QStringLiteral("data"), encodeFields(write.data));
    if (write.kind == WriteOperation::Kind::update) {
        QJsonObject updates;
        for (auto it = write.updates.cbegin(); it != write.updates.cend(); ++it)
            updates.insert(it.key(), encodeFieldValue(it.value()));
        object.insert(QStringLiteral("updates"), updates);
    }
    return object;
}

// Keeps the order of the batch, as decodeWrites does on the other side.
QJsonArray encodeWrites(const QList<WriteOperation>& writes)
{
    QJsonArray array;
    for (const WriteOperation& write : writes)
        array.append(encodeWrite(write));
    return array;
}

// The id must be text, while a missing collection reads as empty and a missing exists as false.
// The data is read only for a document that exists; for one that does, missing data is an error.
DocumentSnapshot decodeSnapshot(const QJsonValue& json)
{
    const QJsonObject object = json.toObject();
    if (!json.isObject() || !object.value(QStringLiteral("id")).isString())
        throw malformed(QStringLiteral("snapshot"));
    DocumentSnapshot snapshot;
    snapshot.collection = object.value(QStringLiteral("collection")).toString();
    snapshot.id = object.value(QStringLiteral("id")).toString();
    snapshot.exists = object.value(QStringLiteral("exists")).toBool();
    if (snapshot.exists)
        snapshot.data = decodeFields(object.value(QStringLiteral("data")));
    return snapshot;
}

// One malformed document fails the whole result instead of dropping out of it, so a caller does
// not take a shortened list for the full answer.
QuerySnapshot decodeQuerySnapshot(const QJsonValue& documents)
{
    if (!documents.isArray())
        throw malformed(QStringLiteral("query result"));
    QuerySnapshot snapshot;
    for (const QJsonValue& document : documents.toArray())
        snapshot.documents.append(decodeSnapshot(document));
    return snapshot;
}

// Falls back member by member instead of throwing: an empty object gives the fallback domain, the
// code unknown and an empty message. The caller thus has an error to report even when the server's
// answer says little.
CloudError decodeError(const QJsonObject& error, const QString& fallbackDomain)
{
    QString domain = error.value(QStringLiteral("domain")).toString();
    if (domain.isEmpty())
        domain = fallbackDomain;
    // toInt also gives the default for text or a fraction, so "5" and 5.5 both become unknown.
    const int code = error.value(QStringLiteral("code")).toInt(CloudError::unknown);
    QMap<QString, QString> userInfo;
    const QJsonObject info = error.value(QStringLiteral("userInfo")).toObject();
    // An entry that is not text keeps its key and gets an empty string.
    for (auto it = info.constBegin(); it != info.constEnd(); ++it)
        userInfo.insert(it.key(), it.value().toString());
    Value details;
    // Details are optional. Without this test an absent member would go through decodeValue as
    // undefined and cost a throw and a catch for an ordinary error.
    if (error.contains(QStringLiteral("details"))) {
        try {
            details = decodeValue(error.value(QStringLiteral("details")));
        } catch (const CloudError&) {
            // The failure itself still counts; only its extra data is lost.
        }
    }
    return CloudError(domain, code, error.value(QStringLiteral("message")).toString(), userInfo, details);
}

namespace {

// Blames the request where malformed blames the answer. Errors made here pass through the catch in
// decodeWrites unchanged.
CloudError badRequest(const QString& what)
{
    return CloudError::database(CloudError::invalidArgument, QStringLiteral("A malformed %1.").arg(what));
}

// Takes the bare list encodeFieldValue sends. A bad element still throws dataLoss from
// decodeValue, and decodeWrites translates it.
ValueList decodeElements(const QJsonValue& json)
{
    if (!json.isArray())
        throw badRequest(QStringLiteral("array operation"));
    ValueList list;
    for (const QJsonValue& item : json.toArray())
        list.append(decodeValue(item));
    return list;
}

// Tells an operation from a plain value by the single key: the four operation names are not among
// the kinds decodeValue knows, so they cannot clash. {"arrayUnion": [...]} is an operation, while
// {"int": "3"} matches none of them and falls through to decodeValue at the end.
FieldValue decodeFieldValue(const QJsonValue& json)
{
    const QJsonObject object = json.toObject();
    if (object.size() == 1) {
        const QString key = object.constBegin().key();
        const QJsonValue inner = object.constBegin().value();
        if (key == QLatin1String("delete"))
            return FieldValue::deleteField();
        if (key == QLatin1String("arrayUnion"))
            return FieldValue::arrayUnion(decodeElements(inner));
        if (key == QLatin1String("arrayRemove"))
            return FieldValue::arrayRemove(decodeElements(inner));
        if (key == QLatin1String("increment")) {
            const Value amount = decodeValue(inner);
            // Each getter gives null for another kind, so the number type chosen by the client is
            // kept, and an increment by text or a list reaches the throw.
            if (const qint64* integer = amount.integer())
                return FieldValue::increment(*integer);
            if (const double* real = amount.real())
                return FieldValue::increment(*real);
            throw badRequest(QStringLiteral("increment"));
        }
    }
    return FieldValue(decodeValue(json));
}

} // namespace

// The data is written whether or not the document exists; decodeSnapshot skips it when exists is
// false.
QJsonObject encodeSnapshot(const DocumentSnapshot& snapshot)
{
    return {{QStringLiteral("collection"), snapshot.collection},
            {QStringLiteral("id"), snapshot.id},
            {QStringLiteral("exists"), snapshot.exists},
            {QStringLiteral("data"), encodeFields(snapshot.data)}};
}

QJsonArray encodeSnapshots(const QList<DocumentSnapshot>& snapshots)
{
    QJsonArray array;
    for (const DocumentSnapshot& snapshot : snapshots)
        array.append(encodeSnapshot(snapshot));
    return array;
}

QJsonObject encodeError(const CloudError& error)
{
    QJsonObject userInfo;
    for (auto it = error.userInfo().cbegin(); it != error.userInfo().cend(); ++it)
        userInfo.insert(it.key(), it.value());
    QJsonObject object{{QStringLiteral("domain"), error.domain()},
                       {QStringLiteral("code"), error.code()},
                       {QStringLiteral("message"), error.localizedDescription()},
                       {QStringLiteral("userInfo"), userInfo}};
    // Null details are left out, and decodeError reads the missing member back as a null Value, so
    // nothing is lost.
    if (!error.details().isNull())
        object.insert(QStringLiteral("details"), encodeValue(error.details()));
    return object;
}

// A query without a filters member is valid: toArray() then gives an empty list and the query
// covers the whole collection.
Query decodeQuery(const QJsonValue& json)
{
    const QJsonObject object = json.toObject();
    if (!object.value(QStringLiteral("collection")).isString())
        throw badRequest(QStringLiteral("query"));
    Query query(object.value(QStringLiteral("collection")).toString());
    for (const QJsonValue& filter : object.value(QStringLiteral("filters")).toArray()) {
        const QJsonObject f = filter.toObject();
        if (!f.value(QStringLiteral("field")).isString() || !f.value(QStringLiteral("value")).isString())
            throw badRequest(QStringLiteral("query filter"));
        // whereEqualTo hands back the extended query, so the result has to be assigned for the
        // filters to add up.
        query = query.whereEqualTo(f.value(QStringLiteral("field")).toString(), f.value(QStringLiteral("value")).toString());
    }
    return query;
}

// The list is returned only when each item has decoded, so a bad item anywhere leaves the caller
// with none of the batch.
QList<WriteOperation> decodeWrites(const QJsonValue& json)
{
    if (!json.isArray())
        throw badRequest(QStringLiteral("write list"));
    QList<WriteOperation> writes;
    try {
        for (const QJsonValue& item : json.toArray()) {
            const QJsonObject object = item.toObject();
            WriteOperation write;
            const QString kind = object.value(QStringLiteral("kind")).toString();
            write.collection = object.value(QStringLiteral("collection")).toString();
            write.id = object.value(QStringLiteral("id")).toString();
            if (kind == QLatin1String("set")) {
                write.kind = WriteOperation::Kind::set;
                write.data = decodeFields(object.value(QStringLiteral("data")));
            } else if (kind == QLatin1String("update")) {
                write.kind = WriteOperation::Kind::update;
                const QJsonObject updates = object.value(QStringLiteral("updates")).toObject();
                for (auto it = updates.constBegin(); it != updates.constEnd(); ++it)
                    write.updates.insert(it.key(), decodeFieldValue(it.value()));
            } else if (kind == QLatin1String("remove")) {
                write.kind = WriteOperation::Kind::remove;
            } else {
                // An item that is not an object reads as an empty one, has no kind and ends here
                // too.
                throw badRequest(QStringLiteral("write"));
            }
            writes.append(write);
        }
    } catch (const CloudError& error) {
        // The value decoders are shared with the client's side, where dataLoss blames the server.
        // Here the data came from a client, so that code is replaced; errors from badRequest
        // already say invalidArgument and go on as they are.
        if (error.code() == CloudError::dataLoss)
            throw badRequest(QStringLiteral("value"));
        throw;
    }
    return writes;
}

} // namespace cloud::remote::WireFormat
