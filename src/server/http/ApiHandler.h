#pragma once

#include "server/http/ApiTypes.h"
#include "server/http/ChangeNotifier.h"
#include "server/http/LaneServices.h"
#include "server/http/RateLimiter.h"
#include "server/http/Router.h"
#include "server/http/ServerLimits.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace server {

// Answers one HTTP request on a backend lane: auth, documents, functions and files, each
// through the backend logic for the account of the bearer token. Never throws: every failure
// becomes an error answer. Committed changes are published to the notifier.
//
// A bearer token that is not a live session is answered 401 before anything else, whatever
// the route. Sign-ins, sign-ups and reset requests are limited per client address.
class ApiHandler final {
public:
    // `notifier` null: committed changes reach the listeners another way (the database's change
    // feed, which delivers this instance's own writes too). `requests`: the limiter that hears
    // of each token found to be a live session; may be null.
    ApiHandler(const ServerLimits& limits, ChangeNotifier* notifier, RateLimiter* requests = nullptr);

    // `route`: what serverRoutes() found for the request; null when no route serves it.
    QCoro::Task<ApiResponse> handle(LaneServices& lane, ApiRequest request, const Route* route) const;

    // The answer to a request that no route serves: 405 with the methods the path does serve,
    // or 404 for a path nothing serves. Needs no lane: nothing is looked up for it.
    static ApiResponse unrouted(const ApiRequest& request);

    // "/v1/files/" followed by each segment percent-encoded.
    static QString fileUrl(const QString& path);

    // The endpoints, the targets of serverRoutes(). `actor` is nobody unless the route acts for
    // the account. They throw CloudError; handle() makes it the answer.
    using Actor = cloud::local::Actor;
    QCoro::Task<ApiResponse> signUp(LaneServices& lane, const Actor&, const ApiRequest& request) const;
    QCoro::Task<ApiResponse> signIn(LaneServices& lane, const Actor&, const ApiRequest& request) const;
    QCoro::Task<ApiResponse> signOut(LaneServices& lane, const Actor&, const ApiRequest& request) const;
    QCoro::Task<ApiResponse> requestPasswordReset(LaneServices& lane, const Actor&, const ApiRequest& request) const;
    QCoro::Task<ApiResponse> currentSession(LaneServices& lane, const Actor&, const ApiRequest& request) const;
    // The page of the reset link: GET shows the form, POST sets the password.
    QCoro::Task<ApiResponse> resetPage(LaneServices& lane, const Actor&, const ApiRequest& request) const;
    // The page of the address verification link: GET shows a button, POST verifies.
    QCoro::Task<ApiResponse> verifyPage(LaneServices& lane, const Actor&, const ApiRequest& request) const;
    QCoro::Task<ApiResponse> getDocument(LaneServices& lane, const Actor& actor, const ApiRequest& request) const;
    QCoro::Task<ApiResponse> queryDocuments(LaneServices& lane, const Actor& actor, const ApiRequest& request) const;
    QCoro::Task<ApiResponse> writeDocuments(LaneServices& lane, const Actor& actor, const ApiRequest& request) const;
    QCoro::Task<ApiResponse> callFunction(LaneServices& lane, const Actor& actor, const ApiRequest& request) const;
    QCoro::Task<ApiResponse> findFileUrl(LaneServices& lane, const Actor& actor, const ApiRequest& request) const;
    QCoro::Task<ApiResponse> putFile(LaneServices& lane, const Actor& actor, const ApiRequest& request) const;
    QCoro::Task<ApiResponse> getFile(LaneServices& lane, const Actor& actor, const ApiRequest& request) const;
    QCoro::Task<ApiResponse> deleteFile(LaneServices& lane, const Actor& actor, const ApiRequest& request) const;

private:
    QCoro::Task<ApiResponse> openSession(LaneServices& lane, const ApiRequest& request, bool newAccount) const;

    ServerLimits m_limits;
    void publish(const QList<cloud::local::DocumentChange>& changes) const;
    // Throws CloudError(auth, tooManyRequests) when the bucket of the request's address is empty.
    void charge(RateLimiter& limiter, const ApiRequest& request) const;

    ChangeNotifier* m_notifier;
    RateLimiter* m_requests;
    std::unique_ptr<RateLimiter> m_signIns;
    std::unique_ptr<RateLimiter> m_resetRequests;
    std::unique_ptr<RateLimiter> m_signUps;
};

} // namespace server
