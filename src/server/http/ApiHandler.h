#pragma once

#include "server/http/ApiTypes.h"
#include "server/http/ChangeNotifier.h"
#include "server/http/LaneServices.h"
#include "server/http/ServerLimits.h"

#include <QCoro/QCoroTask>

namespace server {

// Answers one HTTP request on a backend lane: auth, documents, functions and files, each
// through the backend logic for the account of the bearer token. Never throws: every failure
// becomes an error answer. Committed changes are published to the notifier.
class ApiHandler final {
public:
    // `notifier` null: committed changes reach the listeners another way (the database's change
    // feed, which delivers this instance's own writes too).
    ApiHandler(const ServerLimits& limits, ChangeNotifier* notifier);

    QCoro::Task<ApiResponse> handle(LaneServices& lane, ApiRequest request) const;

    // "/v1/files/" followed by each segment percent-encoded.
    static QString fileUrl(const QString& path);

private:
    QCoro::Task<ApiResponse> handleAuth(LaneServices& lane, const ApiRequest& request) const;
    // The page of the reset link: GET shows the form, POST sets the password.
    QCoro::Task<ApiResponse> handleResetPage(LaneServices& lane, const ApiRequest& request) const;
    ApiResponse handleDocuments(LaneServices& lane, const cloud::local::Actor& actor, const ApiRequest& request) const;
    ApiResponse handleFiles(LaneServices& lane, const cloud::local::Actor& actor, const ApiRequest& request) const;

    ServerLimits m_limits;
    void publish(const QList<cloud::local::DocumentChange>& changes) const;

    ChangeNotifier* m_notifier;
};

} // namespace server
