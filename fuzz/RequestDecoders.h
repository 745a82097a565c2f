#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// The server's readers of a request, driven by the fuzz targets the way ApiHandler drives them,
// with the round trips the wire protocol promises checked on whatever they accept. A malformed
// request is refused with CloudError and is fine; anything else escaping, or a broken round
// trip, aborts.
class RequestDecoders final {
public:
    // A document's fields as a client sends them: decoded, sent back in an answer, stored and
    // read again, each time the same fields.
    static void fields(const QJsonValue& json);
    // One tagged value (a function's result, an error's details).
    static void value(const QJsonValue& json);

    // The JSON body of the endpoint at `path`, as ApiHandler reads it; every JSON endpoint when
    // `path` is empty.
    static void body(const QString& path, const QByteArray& body);
};
