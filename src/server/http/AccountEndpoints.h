#pragma once

#include "cloud/local/Actor.h"
#include "server/http/ApiTypes.h"
#include "server/http/LaneServices.h"
#include "server/http/RateLimiter.h"
#include "server/http/ServerLimits.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace server {

// The auth endpoints: sign-up, sign-in, sign-out, the reset request and the current session.
// Sign-ins, sign-ups and reset requests are limited per client address. They throw CloudError;
// ApiHandler makes it the answer.
class AccountEndpoints final {
public:
    using Actor = cloud::local::Actor;

    // `requests`: the limiter that hears of each session opened here; may be null.
    AccountEndpoints(const ServerLimits& limits, RateLimiter* requests);

    QCoro::Task<ApiResponse> signUp(LaneServices& lane, const Actor&, const ApiRequest& request) const;
    QCoro::Task<ApiResponse> signIn(LaneServices& lane, const Actor&, const ApiRequest& request) const;
    QCoro::Task<ApiResponse> signOut(LaneServices& lane, const Actor&, const ApiRequest& request) const;
    QCoro::Task<ApiResponse> requestPasswordReset(LaneServices& lane, const Actor&, const ApiRequest& request) const;
    QCoro::Task<ApiResponse> currentSession(LaneServices& lane, const Actor&, const ApiRequest& request) const;

private:
    QCoro::Task<ApiResponse> openSession(LaneServices& lane, const ApiRequest& request, bool newAccount) const;
    // Throws CloudError(auth, tooManyRequests) when the bucket of the request's address is empty.
    void charge(RateLimiter& limiter, const ApiRequest& request) const;

    RateLimiter* m_requests;
    std::unique_ptr<RateLimiter> m_signIns;
    std::unique_ptr<RateLimiter> m_resetRequests;
    std::unique_ptr<RateLimiter> m_signUps;
};

} // namespace server
