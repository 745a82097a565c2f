#pragma once

#include "cloud/CloudError.h"
#include "cloud/DocumentSnapshot.h"
#include "cloud/Query.h"
#include "cloud/WriteBatch.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

namespace cloud::wire {

// The JSON forms the Quibly server and its clients exchange (docs/server-protocol.md). Every
// value is tagged with its kind, so integers, doubles and timestamps come back as what they
// were; integers travel as decimal text because JSON numbers lose bits past 2^53.
// The readers throw CloudError invalidArgument (database domain) on a malformed form.
class WireJson final {
public:
    static QJsonObject fromValue(const Value& value);
    static Value toValue(const QJsonValue& json);

    static QJsonObject fromFields(const ValueMap& fields);
    static ValueMap toFields(const QJsonValue& json);

    static QJsonObject fromSnapshot(const DocumentSnapshot& snapshot);
    static DocumentSnapshot toSnapshot(const QJsonValue& json);
    static QJsonArray fromSnapshots(const QList<DocumentSnapshot>& snapshots);
    static QList<DocumentSnapshot> toSnapshots(const QJsonValue& json);

    static QJsonObject fromFieldUpdate(const FieldValue& update);
    static FieldValue toFieldUpdate(const QJsonValue& json);

    static QJsonObject fromQuery(const Query& query);
    static Query toQuery(const QJsonValue& json);

    static QJsonObject fromWrite(const WriteOperation& write);
    static WriteOperation toWrite(const QJsonValue& json);

    // {domain, code, message, userInfo, details}: rebuilds the same CloudError.
    static QJsonObject fromError(const CloudError& error);
    static CloudError toError(const QJsonValue& json);
    // The HTTP status an error travels with, for proxies and logs: the body above is what
    // rebuilds the error on the client.
    static int httpStatus(const CloudError& error);

    // A required text member of an object; throws invalidArgument when absent or not text.
    static QString requireString(const QJsonObject& object, const QString& key);
};

} // namespace cloud::wire
