#pragma once

#include "cloud/wire/RouteTable.h"
#include "server/http/AccountEndpoints.h"
#include "server/http/ApiTypes.h"
#include "server/http/ChangeNotifier.h"
#include "server/http/DocumentEndpoints.h"
#include "server/http/FileEndpoints.h"
#include "server/http/LaneServices.h"
#include "server/http/LinkPageEndpoints.h"
#include "server/http/RateLimiter.h"
#include "server/http/ServerLimits.h"

#include <QCoro/QCoroTask>

namespace server {

// Answers one HTTP request on a backend lane: hands it to the endpoint class that serves its
// endpoint (accounts, documents and functions, files, the link pages). Never throws: every
// failure becomes an error answer.
//
// A bearer token that is not a live session is answered 401 before anything else, whatever
// the endpoint.
class ApiHandler final {
public:
    using Actor = cloud::local::Actor;

    // `notifier` null: committed changes reach the listeners another way (the database's change
    // feed, which delivers this instance's own writes too). `requests`: the limiter that hears
    // of each token found to be a live session; may be null.
    // `publicUrl`: where people open the link pages; their forms are taken only from there.
    ApiHandler(const ServerLimits& limits, ChangeNotifier* notifier, RateLimiter* requests = nullptr,
        const QString& publicUrl = {});

    // `endpoint`: what RouteTable found for the request; null when none serves it.
    QCoro::Task<ApiResponse> handle(
        LaneServices& lane, ApiRequest request, const cloud::wire::Endpoint* endpoint) const;

    // The answer to a request that no endpoint serves: 405 with the methods the path does serve,
    // or 404 for a path nothing serves. Needs no lane: nothing is looked up for it.
    static ApiResponse unrouted(const ApiRequest& request);

private:
    // A request refused before anything is looked up for it: a body that is not declared JSON,
    // a page's form sent from another site.
    std::optional<ApiResponse> refusedUpFront(const cloud::wire::Endpoint& endpoint, const ApiRequest& request) const;
    QCoro::Task<ApiResponse> dispatch(
        cloud::wire::EndpointId id, LaneServices& lane, const Actor& actor, const ApiRequest& request) const;

    RateLimiter* m_requests;
    QString m_publicOrigin;
    AccountEndpoints m_accounts;
    DocumentEndpoints m_documents;
    FileEndpoints m_files;
    LinkPageEndpoints m_pages;
};

} // namespace server
