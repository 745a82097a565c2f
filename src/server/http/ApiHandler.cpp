#include "server/http/ApiHandler.h"

#include "server/http/ApiErrors.h"

#include <QUrl>

namespace server {

using cloud::CloudError;
using cloud::wire::EndpointId;
using cloud::wire::RouteTable;

namespace {

QCoro::Task<ApiResponse> answered(ApiResponse response)
{
    co_return response;
}

// "application/json", with or without parameters ("; charset=utf-8"), in any case.
bool declaresJson(const QString& contentType)
{
    return contentType.section(QLatin1Char(';'), 0, 0)
               .trimmed()
               .compare(QLatin1String("application/json"), Qt::CaseInsensitive)
        == 0;
}

// "https://host[:port]", as a browser writes the Origin of a page there; empty for no URL.
QString originOf(const QString& url)
{
    if (url.isEmpty())
        return {};
    return QUrl(url)
        .adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
        .toString(QUrl::FullyEncoded);
}

} // namespace

ApiHandler::ApiHandler(
    const ServerLimits& limits, ChangeNotifier* notifier, RateLimiter* requests, const QString& publicUrl)
    : m_requests(requests)
    , m_publicOrigin(originOf(publicUrl))
    , m_accounts(limits, requests)
    , m_documents(limits, notifier)
{
}

QCoro::Task<ApiResponse> ApiHandler::handle(
    LaneServices& lane, ApiRequest request, const cloud::wire::Endpoint* endpoint) const
{
    try {
        if (endpoint) {
            if (std::optional<ApiResponse> refused = refusedUpFront(*endpoint, request))
                co_return *refused;
        }
        // A made-up token costs one lookup and nothing more, whichever the route: it never
        // reaches the work behind the route (a password hash, a query).
        const std::optional<Actor> found = lane.actorFor(request.token);
        if (!found)
            co_return ApiErrors::sessionEnded(request.path);
        if (m_requests && !request.token.isEmpty() && found->uid)
            m_requests->rememberSession(request.token, *found->uid);
        if (!endpoint)
            co_return unrouted(request);
        const Actor actor = endpoint->needsSession ? *found : Actor {};
        co_return co_await dispatch(endpoint->id, lane, actor, request);
    } catch (const CloudError& error) {
        co_return ApiErrors::reply(error);
    } catch (const std::exception&) {
        // The cause stays in the server: it may name internals the client has no use for.
        co_return ApiErrors::reply(ApiErrors::transport(
            request.path, CloudError::internal, QStringLiteral("The server failed to handle the request.")));
    }
}

std::optional<ApiResponse> ApiHandler::refusedUpFront(
    const cloud::wire::Endpoint& endpoint, const ApiRequest& request) const
{
    if (request.method != QLatin1String("POST"))
        return std::nullopt;
    if (endpoint.browserPage) {
        // A browser names the page a form was sent from; another site's page must not act
        // through its visitors' browsers. No Origin at all is no browser's cross-site form.
        if (request.origin.isEmpty() || request.origin == m_publicOrigin)
            return std::nullopt;
        ApiResponse response;
        response.status = 403;
        response.contentType = QStringLiteral("text/plain; charset=utf-8");
        response.body = QByteArrayLiteral("This form is taken only from its own page.\n");
        return response;
    }
    // A browser sends a cross-site POST without asking first only with a form's or plain
    // text's type: the API takes none of them, so no page elsewhere can drive it.
    if (declaresJson(request.contentType))
        return std::nullopt;
    ApiResponse response = ApiErrors::reply(ApiErrors::transport(request.path, CloudError::invalidArgument,
        QStringLiteral("The request body must be JSON (Content-Type: application/json).")));
    response.status = 415;
    return response;
}

ApiResponse ApiHandler::unrouted(const ApiRequest& request)
{
    // The messages name neither the method nor the path: nothing the client sent is echoed.
    // The status is set here, as the auth group's codes have no "not found" of their own.
    const QString allowed = RouteTable::allowedMethods(request.path);
    if (allowed.isEmpty()) {
        ApiResponse response = ApiErrors::reply(
            ApiErrors::transport(request.path, CloudError::notFound, QStringLiteral("There is no such endpoint.")));
        response.status = 404;
        return response;
    }
    if (RouteTable::find(request.method, request.path)) {
        // The listener's route, asked without the WebSocket upgrade.
        ApiResponse response = ApiErrors::reply(ApiErrors::transport(
            request.path, CloudError::invalidArgument, QStringLiteral("This endpoint takes a WebSocket upgrade.")));
        response.status = 400;
        return response;
    }
    ApiResponse response = ApiErrors::reply(ApiErrors::transport(
        request.path, CloudError::unimplemented, QStringLiteral("The endpoint does not take this method.")));
    response.status = 405;
    response.allow = allowed;
    return response;
}

QCoro::Task<ApiResponse> ApiHandler::dispatch(
    EndpointId id, LaneServices& lane, const Actor& actor, const ApiRequest& request) const
{
    // No default: an endpoint added to the list without a handler here does not build quietly.
    switch (id) {
    case EndpointId::signUp:
        return m_accounts.signUp(lane, actor, request);
    case EndpointId::signIn:
        return m_accounts.signIn(lane, actor, request);
    case EndpointId::signOut:
        return m_accounts.signOut(lane, actor, request);
    case EndpointId::passwordReset:
        return m_accounts.requestPasswordReset(lane, actor, request);
    case EndpointId::session:
        return m_accounts.currentSession(lane, actor, request);
    case EndpointId::showResetPage:
    case EndpointId::submitResetPage:
        return m_pages.resetPage(lane, actor, request);
    case EndpointId::showVerifyPage:
    case EndpointId::submitVerifyPage:
        return m_pages.verifyPage(lane, actor, request);
    case EndpointId::getDocument:
        return m_documents.getDocument(lane, actor, request);
    case EndpointId::queryDocuments:
        return m_documents.queryDocuments(lane, actor, request);
    case EndpointId::writeDocuments:
        return m_documents.writeDocuments(lane, actor, request);
    case EndpointId::callFunction:
        return m_documents.callFunction(lane, actor, request);
    case EndpointId::fileUrl:
        return m_files.findFileUrl(lane, actor, request);
    case EndpointId::putFile:
        return m_files.putFile(lane, actor, request);
    case EndpointId::getFile:
        return m_files.getFile(lane, actor, request);
    case EndpointId::deleteFile:
        return m_files.deleteFile(lane, actor, request);
    case EndpointId::listen:
        // HttpSession upgrades the listener's connection itself: here it came without the upgrade.
        break;
    }
    return answered(unrouted(request));
}

} // namespace server
