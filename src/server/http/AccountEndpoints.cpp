#include "server/http/AccountEndpoints.h"

#include "cloud/wire/WireJson.h"
#include "server/http/EndpointSupport.h"
#include "server/mail/PgPasswordResets.h"

#include <QTimer>

namespace server {

using cloud::CloudError;
using cloud::wire::WireJson;
using namespace EndpointSupport;

namespace {

QJsonObject userJson(const cloud::AuthUser& user)
{
    QJsonObject object { { QStringLiteral("uid"), user.uid } };
    if (user.email)
        object.insert(QStringLiteral("email"), *user.email);
    return object;
}

} // namespace

AccountEndpoints::AccountEndpoints(const ServerLimits& limits, RateLimiter* requests)
    : m_requests(requests)
    , m_signIns(std::make_unique<RateLimiter>(limits.signInsPerMinute / 60.0, limits.signInsPerMinute))
    , m_resetRequests(std::make_unique<RateLimiter>(limits.resetRequestsPerHour / 3600.0, limits.resetRequestsPerHour))
    , m_signUps(std::make_unique<RateLimiter>(limits.signUpsPerDay / 86400.0, limits.signUpsPerDay))
{
}

void AccountEndpoints::charge(RateLimiter& limiter, const ApiRequest& request) const
{
    if (!limiter.allow(request.client.toStdString()))
        throw CloudError::auth(
            CloudError::tooManyRequests, QStringLiteral("Too many attempts from this address. Try again later."));
}

QCoro::Task<ApiResponse> AccountEndpoints::currentSession(
    LaneServices& lane, const Actor&, const ApiRequest& request) const
{
    const std::optional<cloud::AuthUser> user
        = request.token.isEmpty() ? std::nullopt : lane.accounts().userForSession(request.token);
    if (!user)
        co_return ApiErrors::sessionEnded(request.path);
    co_return json({ { QStringLiteral("user"), userJson(*user) } });
}

QCoro::Task<ApiResponse> AccountEndpoints::signOut(LaneServices& lane, const Actor&, const ApiRequest& request) const
{
    // Signing out needs nothing but the token: an empty body will do.
    if (!request.token.isEmpty()) {
        lane.accounts().closeSession(request.token);
        // Other instances hear of it through the feed; this one must not wait for that.
        if (SessionCache* sessions = lane.sessions())
            sessions->forgetToken(request.token);
    }
    co_return json({});
}

QCoro::Task<ApiResponse> AccountEndpoints::requestPasswordReset(
    LaneServices& lane, const Actor&, const ApiRequest& request) const
{
    const QJsonObject body = bodyObject(request);
    const QString email = readEmail(request, body);
    PasswordResets* resets = lane.resets();
    if (!resets) {
        lane.accounts().sendPasswordReset(email); // says why it cannot
        co_return json({});
    }
    const AppLanguage language = PgPasswordResets::languageOf(body.value(QStringLiteral("language")).toString());
    cloud::local::AccountManager::checkEmail(email);
    charge(*m_resetRequests, request);
    // The same answer, after the same work, whether or not the address has an account; the
    // mail is queued once the answer has left.
    std::function<void()> queueMail = resets->request(email, language);
    if (queueMail)
        QTimer::singleShot(0, std::move(queueMail));
    co_return json({});
}

QCoro::Task<ApiResponse> AccountEndpoints::signUp(LaneServices& lane, const Actor&, const ApiRequest& request) const
{
    return openSession(lane, request, true);
}

QCoro::Task<ApiResponse> AccountEndpoints::signIn(LaneServices& lane, const Actor&, const ApiRequest& request) const
{
    return openSession(lane, request, false);
}

QCoro::Task<ApiResponse> AccountEndpoints::openSession(
    LaneServices& lane, const ApiRequest& request, bool newAccount) const
{
    charge(*m_signIns, request);
    // Each new account mails its address once whatever the mail limits say: bounded here instead.
    if (newAccount)
        charge(*m_signUps, request);
    const QJsonObject body = bodyObject(request);
    const QString email = readEmail(request, body);
    const QString password
        = readRequest(request.path, [&] { return WireJson::requireString(body, QStringLiteral("password")); });
    cloud::AuthUser user;
    if (newAccount) {
        user = co_await lane.accounts().createAccount(email, password);
        if (EmailVerifications* verifications = lane.verifications()) {
            const AppLanguage language
                = PgPasswordResets::languageOf(body.value(QStringLiteral("language")).toString());
            queueVerificationMail([&] { verifications->sendAfterSignUp(user.uid, language); });
        }
    } else {
        user = co_await lane.accounts().signIn(email, password, request.client);
    }
    const QString token = lane.accounts().openSession(user.uid);
    // A session just opened is live: its requests are charged to its account from the first.
    if (m_requests)
        m_requests->rememberSession(token, user.uid);
    co_return json({ { QStringLiteral("user"), userJson(user) }, { QStringLiteral("token"), token } });
}

} // namespace server
