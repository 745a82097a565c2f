#pragma once

#include "cloud/CloudError.h"
#include "server/http/ApiTypes.h"

namespace server {

// The error answers of the server: the JSON body that rebuilds the CloudError on the client,
// and an HTTP status for proxies and logs. Failures of the transport itself (a malformed body,
// a limit) take the domain of the endpoint's group: auth, documents -> database, files ->
// storage, functions -> functions.
class ApiErrors final {
public:
    // A fault of the server itself (internal, unknown, data loss) goes out with a plain
    // description; the original one goes to the server's log.
    static ApiResponse reply(const cloud::CloudError& error);
    // The error as a client may see it (also for the WebSocket's error messages).
    static cloud::CloudError forClient(const cloud::CloudError& error);

    // An error of the endpoint's group; in the auth domain a limit becomes tooManyRequests and
    // anything else internalError (the app knows only the 17xxx codes there).
    static cloud::CloudError transport(const QString& path, cloud::CloudError::Code code, const QString& message);
    // A bearer token that is not a live session: always HTTP 401.
    static ApiResponse sessionEnded(const QString& path);
    // The same failure moved into the endpoint's group (for errors of reading the request).
    static cloud::CloudError regroup(const QString& path, const cloud::CloudError& error);

    static QString domainFor(const QString& path);
};

} // namespace server
