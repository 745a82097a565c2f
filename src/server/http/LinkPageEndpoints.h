#pragma once

#include "cloud/local/Actor.h"
#include "server/http/ApiTypes.h"
#include "server/http/LaneServices.h"

#include <QCoro/QCoroTask>

namespace server {

// The pages of the mailed links, opened in a browser: GET shows the form, POST acts on it. They
// answer HTML (ResetPage, VerifyPage) whatever goes wrong with the link.
class LinkPageEndpoints final {
public:
    using Actor = cloud::local::Actor;

    // The page of the reset link: GET shows the form, POST sets the password.
    QCoro::Task<ApiResponse> resetPage(LaneServices& lane, const Actor&, const ApiRequest& request) const;
    // The page of the address verification link: GET shows a button, POST verifies.
    QCoro::Task<ApiResponse> verifyPage(LaneServices& lane, const Actor&, const ApiRequest& request) const;
};

} // namespace server
