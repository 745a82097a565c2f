#pragma once

#include "cloud/CloudError.h"
#include "cloud/DocumentSnapshot.h"
#include "cloud/Query.h"
#include "cloud/WriteBatch.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

namespace cloud::remote {

// The JSON forms the Quibly server speaks. Every value is an object with one key naming its
// kind ({"int": "42"}, {"timestamp": 1765974000123}), so integers, doubles and timestamps
// survive the trip apart. Decoding throws CloudError (database domain, dataLoss) on an answer
// that is not in these forms.
namespace WireFormat {

QJsonValue encodeValue(const Value& value);
Value decodeValue(const QJsonValue& json);

QJsonObject encodeFields(const ValueMap& fields);
ValueMap decodeFields(const QJsonValue& json);

QJsonObject encodeQuery(const Query& query);
QJsonObject encodeWrite(const WriteOperation& write);
QJsonArray encodeWrites(const QList<WriteOperation>& writes);

DocumentSnapshot decodeSnapshot(const QJsonValue& json);
QuerySnapshot decodeQuerySnapshot(const QJsonValue& documents);

// The CloudError of an {"error": {...}} object; `fallbackDomain` when the object names none.
CloudError decodeError(const QJsonObject& error, const QString& fallbackDomain);

// The server's side of the same forms. Decoding a request throws CloudError (database domain,
// invalidArgument) on a malformed one.
QJsonObject encodeSnapshot(const DocumentSnapshot& snapshot);
QJsonArray encodeSnapshots(const QList<DocumentSnapshot>& snapshots);
QJsonObject encodeError(const CloudError& error);
Query decodeQuery(const QJsonValue& json);
QList<WriteOperation> decodeWrites(const QJsonValue& json);

} // namespace WireFormat

} // namespace cloud::remote
