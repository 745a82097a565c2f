#pragma once

#include "cloud/local/Actor.h"
#include "server/http/ApiTypes.h"
#include "server/http/ChangeNotifier.h"
#include "server/http/LaneServices.h"
#include "server/http/ServerLimits.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>

#include <cstdint>

namespace server {

// The document and function endpoints, through the backend logic for the account of the bearer
// token. Committed changes are published to the notifier. They throw CloudError; ApiHandler
// makes it the answer.
class DocumentEndpoints final {
public:
    using Actor = cloud::local::Actor;

    // `notifier` null: committed changes reach the listeners another way (the database's change
    // feed, which delivers this instance's own writes too).
    DocumentEndpoints(const ServerLimits& limits, ChangeNotifier* notifier);

    QCoro::Task<ApiResponse> getDocument(LaneServices& lane, const Actor& actor, const ApiRequest& request) const;
    QCoro::Task<ApiResponse> queryDocuments(LaneServices& lane, const Actor& actor, const ApiRequest& request) const;
    QCoro::Task<ApiResponse> writeDocuments(LaneServices& lane, const Actor& actor, const ApiRequest& request) const;
    QCoro::Task<ApiResponse> callFunction(LaneServices& lane, const Actor& actor, const ApiRequest& request) const;

private:
    void publish(const QList<cloud::local::DocumentChange>& changes) const;

    int m_maxBatchWrites;
    // A batch that creates feedbacks beyond it is refused (resourceExhausted) inside its
    // transaction (LaneServices::chargingFeedbacks).
    FeedbackQuota m_feedbackQuota;
    ChangeNotifier* m_notifier;
};

} // namespace server
