#pragma once

#include <QByteArray>
#include <QString>

namespace server {

// One HTTP request as the handler sees it: the network side has already read and limited it.
struct ApiRequest {
    QString method;
    // The path of the target as sent (percent-encoded), without the query.
    QString path;
    // What follows the "?" of the target, as sent; empty without one.
    QString query;
    QByteArray body;
    QString contentType;
    // The bearer token; empty without one.
    QString token;
    // Who is asking: the client's address as the server sees it (see HttpSession).
    QString client;
    // The Origin header a browser sends with a POST; empty without one.
    QString origin;
};

struct ApiResponse {
    int status = 200;
    QByteArray body = "{}";
    QString contentType = QStringLiteral("application/json");
    // The methods the path serves, for a 405 answer's Allow header; empty otherwise.
    QString allow;
};

} // namespace server
