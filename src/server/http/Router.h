#pragma once

#include "cloud/local/Actor.h"
#include "cloud/wire/RouteTable.h"
#include "server/http/ApiTypes.h"

#include <QCoro/QCoroTask>

namespace server {

class ApiHandler;
class LaneServices;

// What serves one route of the server.
struct Endpoint {
    using Handler
        = QCoro::Task<ApiResponse> (ApiHandler::*)(LaneServices&, const cloud::local::Actor&, const ApiRequest&) const;

    // Null for the listener WebSocket: HttpSession upgrades the connection itself.
    Handler handler = nullptr;
    // Acts for the account of the bearer token (nobody without one), so a dead token hears 401
    // before the handler runs. Off: the handler gets nobody and reads the token itself, if at all.
    bool forAccount = false;
};

using Route = cloud::wire::Route<Endpoint>;
using Router = cloud::wire::RouteTable<Endpoint>;

// quibly-server's endpoints, as docs/server-protocol.md lists them: HttpSession looks every
// request up here once and hands the route to ApiHandler.
const Router& serverRoutes();

// The methods some route serves on `path`, in alphabetical order ("GET, PUT"), for the Allow header of a request whose
// method it does not serve; empty for a path no route serves.
QString allowedMethods(const QString& path);

} // namespace server
