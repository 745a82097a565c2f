#pragma once

#include "cloud/local/Actor.h"
#include "server/http/ApiTypes.h"
#include "server/http/LaneServices.h"

#include <QCoro/QCoroTask>

namespace server {

// The file endpoints: a file's address, and PUT/GET/DELETE on it, for the account of the bearer
// token as the file rules allow. They throw CloudError; ApiHandler makes it the answer.
class FileEndpoints final {
public:
    using Actor = cloud::local::Actor;

    // "/v1/files/" followed by each segment percent-encoded.
    static QString fileUrl(const QString& path);

    QCoro::Task<ApiResponse> findFileUrl(LaneServices& lane, const Actor& actor, const ApiRequest& request) const;
    QCoro::Task<ApiResponse> putFile(LaneServices& lane, const Actor& actor, const ApiRequest& request) const;
    QCoro::Task<ApiResponse> getFile(LaneServices& lane, const Actor& actor, const ApiRequest& request) const;
    QCoro::Task<ApiResponse> deleteFile(LaneServices& lane, const Actor& actor, const ApiRequest& request) const;
};

} // namespace server
