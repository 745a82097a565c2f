#include "server/http/ApiHandler.h"

#include "cloud/BackendNames.h"
#include "cloud/ImageType.h"
#include "cloud/local/StoragePath.h"
#include "cloud/wire/WireJson.h"
#include "cloud/wire/WirePaths.h"
#include "server/http/ApiErrors.h"
#include "server/http/JsonAnswerWriter.h"
#include "server/http/ResetPage.h"
#include "server/http/VerifyPage.h"
#include "server/mail/MailLogging.h"
#include "server/mail/PgPasswordResets.h"
#include "server/store/DocumentJson.h"
#include "server/store/PgDocumentStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

namespace server {

using cloud::CloudError;
using cloud::wire::WireJson;
namespace Paths = cloud::wire::WirePaths;

namespace {

ApiResponse json(const QJsonObject& object)
{
    ApiResponse response;
    response.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return response;
}

ApiResponse storedAnswer(QByteArray body)
{
    ApiResponse response;
    response.body = std::move(body);
    return response;
}

// Reading the request: a failure here is the client's, reported in the endpoint's group.
template <typename Read> auto readRequest(const QString& path, Read read)
{
    try {
        return read();
    } catch (const CloudError& error) {
        throw ApiErrors::regroup(path, error);
    }
}

QJsonObject bodyObject(const ApiRequest& request)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(request.body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw ApiErrors::transport(
            request.path, CloudError::invalidArgument, QStringLiteral("The request body is not a JSON object."));
    return document.object();
}

QJsonObject userJson(const cloud::AuthUser& user)
{
    QJsonObject object { { QStringLiteral("uid"), user.uid } };
    if (user.email)
        object.insert(QStringLiteral("email"), *user.email);
    return object;
}

QList<DocumentKey> keysOf(const QList<cloud::local::DocumentChange>& changes)
{
    QList<DocumentKey> keys;
    for (const cloud::local::DocumentChange& change : changes)
        keys.append({ change.collection, change.id });
    return keys;
}

// A transaction that lost a conflict with another instance (serialization failure, deadlock)
// is rolled back whole and may simply run again.
template <typename Transaction> auto retryingConflicts(Transaction transaction)
{
    constexpr int attempts = 5;
    for (int attempt = 1;; ++attempt) {
        try {
            return transaction();
        } catch (const CloudError& error) {
            if (error.code() != CloudError::aborted || attempt == attempts)
                throw;
        }
    }
}

// The store path of a file URL path; refused when a segment hides a "/" or the path is not a
// store path.
QString storePath(const QString& urlPath)
{
    QStringList segments;
    for (const QString& segment : urlPath.mid(Paths::filePrefix.size()).split(QLatin1Char('/'))) {
        const QString decoded = QUrl::fromPercentEncoding(segment.toUtf8());
        if (decoded.contains(QLatin1Char('/')))
            segments.append(QString()); // makes an empty segment: refused below
        else
            segments.append(decoded);
    }
    return segments.join(QLatin1Char('/'));
}

void checkStorePath(const QString& path)
{
    if (!cloud::local::StoragePath::isValid(path))
        throw CloudError::storage(
            CloudError::invalidArgument, QStringLiteral("Invalid storage path \"%1\".").arg(path));
}

CloudError missingFile(const QString& path)
{
    return CloudError::storage(CloudError::notFound, QStringLiteral("Object \"%1\" does not exist.").arg(path));
}

// Refused unless `path` is a store path the actor may use so.
void authorizeFile(
    LaneServices& lane, const cloud::local::Actor& actor, const QString& path, cloud::local::FileAccess access)
{
    checkStorePath(path);
    if (!lane.core().mayUseFile(actor, path, access))
        throw CloudError::storage(
            CloudError::permissionDenied, QStringLiteral("User is not authorized to perform the desired action."));
}

QString readEmail(const ApiRequest& request, const QJsonObject& body)
{
    return readRequest(request.path, [&] { return WireJson::requireString(body, QStringLiteral("email")); });
}

// A verification mail that could not be queued must not fail the request it came with (the
// account exists, the refusal stands): the next refused accept queues another.
template <typename Send> void queueVerificationMail(Send send)
{
    try {
        send();
    } catch (const CloudError& error) {
        qCWarning(lcServerMail).noquote() << "Verification mail not queued:" << error.description();
    }
}

bool refusedForUnverifiedAddress(const CloudError& error)
{
    return error.userInfo().value(CloudError::failureReasonKey) == cloud::BackendNames::emailNotVerifiedReason;
}

// A form sends "+" for a space and "%2B" for a "+".
QUrlQuery formFields(const ApiRequest& request, bool post)
{
    return QUrlQuery(
        QString(post ? QString::fromUtf8(request.body) : request.query).replace(QLatin1Char('+'), QLatin1Char(' ')));
}

} // namespace

ApiHandler::ApiHandler(const ServerLimits& limits, ChangeNotifier* notifier, RateLimiter* requests)
    : m_limits(limits)
    , m_notifier(notifier)
    , m_requests(requests)
    , m_signIns(std::make_unique<RateLimiter>(limits.signInsPerMinute / 60.0, limits.signInsPerMinute))
    , m_resetRequests(std::make_unique<RateLimiter>(limits.resetRequestsPerHour / 3600.0, limits.resetRequestsPerHour))
    , m_signUps(std::make_unique<RateLimiter>(limits.signUpsPerDay / 86400.0, limits.signUpsPerDay))
{
}

void ApiHandler::charge(RateLimiter& limiter, const ApiRequest& request) const
{
    if (!limiter.allow(request.client.toStdString()))
        throw CloudError::auth(
            CloudError::tooManyRequests, QStringLiteral("Too many attempts from this address. Try again later."));
}

void ApiHandler::publish(const QList<cloud::local::DocumentChange>& changes) const
{
    if (m_notifier)
        m_notifier->publish(keysOf(changes));
}

QString ApiHandler::fileUrl(const QString& path)
{
    QStringList segments;
    for (const QString& segment : path.split(QLatin1Char('/')))
        segments.append(QString::fromLatin1(QUrl::toPercentEncoding(segment)));
    return Paths::filePrefix + segments.join(QLatin1Char('/'));
}

QCoro::Task<ApiResponse> ApiHandler::handle(LaneServices& lane, ApiRequest request, const Route* route) const
{
    try {
        // A made-up token costs one lookup and nothing more, whichever the route: it never
        // reaches the work behind the route (a password hash, a query).
        const std::optional<Actor> found = lane.actorFor(request.token);
        if (!found)
            co_return ApiErrors::sessionEnded(request.path);
        if (m_requests && !request.token.isEmpty())
            m_requests->rememberSession(request.token);
        if (!route || !route->target.handler)
            co_return unrouted(request);
        const Actor actor = route->target.forAccount ? *found : Actor {};
        co_return co_await (this->*route->target.handler)(lane, actor, request);
    } catch (const CloudError& error) {
        co_return ApiErrors::reply(error);
    } catch (const std::exception&) {
        // The cause stays in the server: it may name internals the client has no use for.
        co_return ApiErrors::reply(ApiErrors::transport(
            request.path, CloudError::internal, QStringLiteral("The server failed to handle the request.")));
    }
}

ApiResponse ApiHandler::unrouted(const ApiRequest& request)
{
    // The messages name neither the method nor the path: nothing the client sent is echoed.
    // The status is set here, as the auth group's codes have no "not found" of their own.
    const QString allowed = allowedMethods(request.path);
    if (allowed.isEmpty()) {
        ApiResponse response = ApiErrors::reply(
            ApiErrors::transport(request.path, CloudError::notFound, QStringLiteral("There is no such endpoint.")));
        response.status = 404;
        return response;
    }
    if (serverRoutes().find(request.method, request.path)) {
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

QCoro::Task<ApiResponse> ApiHandler::currentSession(LaneServices& lane, const Actor&, const ApiRequest& request) const
{
    const std::optional<cloud::AuthUser> user
        = request.token.isEmpty() ? std::nullopt : lane.accounts().userForSession(request.token);
    if (!user)
        co_return ApiErrors::sessionEnded(request.path);
    co_return json({ { QStringLiteral("user"), userJson(*user) } });
}

QCoro::Task<ApiResponse> ApiHandler::signOut(LaneServices& lane, const Actor&, const ApiRequest& request) const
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

QCoro::Task<ApiResponse> ApiHandler::requestPasswordReset(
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

QCoro::Task<ApiResponse> ApiHandler::signUp(LaneServices& lane, const Actor&, const ApiRequest& request) const
{
    return openSession(lane, request, true);
}

QCoro::Task<ApiResponse> ApiHandler::signIn(LaneServices& lane, const Actor&, const ApiRequest& request) const
{
    return openSession(lane, request, false);
}

QCoro::Task<ApiResponse> ApiHandler::openSession(LaneServices& lane, const ApiRequest& request, bool newAccount) const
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
    // A session just opened is live: its requests are charged to its own bucket from the first.
    if (m_requests)
        m_requests->rememberSession(token);
    co_return json({ { QStringLiteral("user"), userJson(user) }, { QStringLiteral("token"), token } });
}

QCoro::Task<ApiResponse> ApiHandler::resetPage(LaneServices& lane, const Actor&, const ApiRequest& request) const
{
    using ResetPage::Problem;
    const bool post = request.method == QLatin1String("POST");
    const QUrlQuery fields = formFields(request, post);
    const auto field = [&](const char* name) { return fields.queryItemValue(QLatin1String(name), QUrl::FullyDecoded); };
    const AppLanguage language = PgPasswordResets::languageOf(field("lang"));
    PasswordResets* resets = lane.resets();
    if (!resets)
        co_return ResetPage::refused(language, Problem::notAvailable);
    const QString token = field("token");
    if (token.isEmpty())
        co_return ResetPage::refused(language, Problem::badLink);
    if (!post)
        co_return ResetPage::form(language, token);

    const QString password = field("password");
    if (password != field("confirm"))
        co_return ResetPage::form(language, token, Problem::mismatch);
    if (password.size() < cloud::local::AccountManager::minPasswordLength)
        co_return ResetPage::form(language, token, Problem::tooShort);
    // The hash is the expensive part: a made-up token never gets that far. consume() checks
    // the token again, as one step with the change.
    if (!resets->usable(token))
        co_return ResetPage::refused(language, Problem::badLink);
    QByteArray hash;
    try {
        hash = co_await lane.passwordHasher().hash(password);
    } catch (const CloudError& error) {
        if (error.domain() != CloudError::authDomain || error.code() != CloudError::tooManyRequests)
            throw;
        co_return ResetPage::refused(language, Problem::busy);
    }
    try {
        resets->consume(token, hash);
    } catch (const CloudError& error) {
        if (error.domain() != CloudError::authDomain)
            throw;
        co_return ResetPage::refused(language, Problem::badLink);
    }
    // Every session of the account ended; which account is the store's to know. Resets are
    // rare: this instance forgets all it knew rather than wait for the feed's notice.
    if (SessionCache* sessions = lane.sessions())
        sessions->forgetAll();
    co_return ResetPage::changed(language);
}

QCoro::Task<ApiResponse> ApiHandler::verifyPage(LaneServices& lane, const Actor&, const ApiRequest& request) const
{
    using VerifyPage::Problem;
    const bool post = request.method == QLatin1String("POST");
    const QUrlQuery fields = formFields(request, post);
    const auto field = [&](const char* name) { return fields.queryItemValue(QLatin1String(name), QUrl::FullyDecoded); };
    const AppLanguage language = PgPasswordResets::languageOf(field("lang"));
    EmailVerifications* verifications = lane.verifications();
    if (!verifications)
        co_return VerifyPage::refused(language, Problem::notAvailable);
    const QString token = field("token");
    if (token.isEmpty())
        co_return VerifyPage::refused(language, Problem::badLink);
    // The page names the address and wants the account's password: whoever signed up knows it,
    // the owner of a mailbox someone else signed up with does not, and a link pressed in one's
    // mailbox never confirms a stranger's account (nor the sessions it holds).
    const std::optional<EmailVerifications::Pending> pending = verifications->pending(token);
    if (!pending)
        co_return VerifyPage::refused(language, Problem::badLink);
    if (!post)
        co_return VerifyPage::form(language, token, pending->email);
    // A made-up token never gets this far: the hash is the expensive part.
    bool matches = false;
    try {
        matches = co_await lane.passwordHasher().verify(pending->passwordHash, field("password"));
    } catch (const CloudError& error) {
        if (error.domain() != CloudError::authDomain || error.code() != CloudError::tooManyRequests)
            throw;
        co_return VerifyPage::refused(language, Problem::busy);
    }
    if (!matches) {
        verifications->recordWrongPassword(token);
        co_return VerifyPage::form(language, token, pending->email, Problem::wrongPassword);
    }
    try {
        verifications->consume(token);
    } catch (const CloudError& error) {
        if (error.domain() != CloudError::authDomain)
            throw;
        co_return VerifyPage::refused(language, Problem::badLink);
    }
    // The account's sessions now carry a confirmed address: like a reset, this instance forgets
    // what it knew at once, so the accept the user retries next is not refused from memory.
    if (SessionCache* sessions = lane.sessions())
        sessions->forgetAll();
    co_return VerifyPage::verified(language);
}

QCoro::Task<ApiResponse> ApiHandler::getDocument(
    LaneServices& lane, const Actor& actor, const ApiRequest& request) const
{
    const QJsonObject body = bodyObject(request);
    const auto [collection, id] = readRequest(request.path, [&] {
        return std::pair(WireJson::requireString(body, QStringLiteral("collection")),
            WireJson::requireString(body, QStringLiteral("id")));
    });
    if (PgDocumentStore* stored = lane.storedDocuments()) {
        // Decoded once for the read rule; the answer is written from the stored text.
        cloud::local::BackendCore::checkDocumentPath(collection, id);
        const std::optional<QByteArray> text = stored->loadStored(collection, id);
        lane.core().checkRead(actor, collection, id, text ? std::optional(DocumentJson::decode(*text)) : std::nullopt);
        co_return storedAnswer(JsonAnswerWriter::document(collection, id, text));
    }
    co_return json({ { QStringLiteral("document"), WireJson::fromSnapshot(lane.core().get(actor, collection, id)) } });
}

QCoro::Task<ApiResponse> ApiHandler::queryDocuments(
    LaneServices& lane, const Actor& actor, const ApiRequest& request) const
{
    const QJsonObject body = bodyObject(request);
    const cloud::Query query = readRequest(request.path, [&] { return WireJson::toQuery(body); });
    if (PgDocumentStore* stored = lane.storedDocuments()) {
        lane.core().checkQuery(actor, query);
        co_return storedAnswer(JsonAnswerWriter::documents(query.collection(), stored->queryStored(query)));
    }
    co_return json({ { QStringLiteral("documents"), WireJson::fromSnapshots(lane.core().query(actor, query)) } });
}

QCoro::Task<ApiResponse> ApiHandler::writeDocuments(
    LaneServices& lane, const Actor& actor, const ApiRequest& request) const
{
    const QJsonObject body = bodyObject(request);
    const QList<cloud::WriteOperation> writes = readRequest(request.path, [&] {
        const QJsonValue list = body.value(QStringLiteral("writes"));
        if (!list.isArray())
            throw CloudError::database(CloudError::invalidArgument, QStringLiteral("\"writes\" must be a list."));
        if (list.toArray().size() > m_limits.maxBatchWrites)
            throw CloudError::database(CloudError::invalidArgument,
                QStringLiteral("A batch takes at most %1 writes.").arg(m_limits.maxBatchWrites));
        QList<cloud::WriteOperation> operations;
        for (const QJsonValue& item : list.toArray())
            operations.append(WireJson::toWrite(item));
        return operations;
    });
    IdempotentRequests& idempotent = lane.idempotentRequests();
    const std::optional<IdempotentRequests::Key> key = idempotent.keyOf(request, body, actor);
    co_return idempotent.run(
        key, [](const cloud::Value&) { return json({}); },
        [&] {
            // The e-mails a client queues (invitations) are composed by the server and counted.
            const std::shared_ptr<void> queuing = lane.queuingMail(actor, LaneServices::MailSource::client);
            try {
                publish(retryingConflicts([&] { return lane.core().write(actor, writes); }));
            } catch (const CloudError& error) {
                // The refusal tells the app that a confirmation mail was sent: send another (within
                // the limit), since the first may be lost or its link expired.
                EmailVerifications* verifications = lane.verifications();
                if (verifications && actor.uid && refusedForUnverifiedAddress(error))
                    queueVerificationMail([&] { verifications->resend(*actor.uid); });
                throw;
            }
            return json({});
        });
}

QCoro::Task<ApiResponse> ApiHandler::callFunction(
    LaneServices& lane, const Actor& actor, const ApiRequest& request) const
{
    const QJsonObject body = bodyObject(request);
    const auto [name, data] = readRequest(request.path, [&] {
        return std::pair(WireJson::requireString(body, QStringLiteral("name")),
            WireJson::toFields(body.value(QStringLiteral("data"))));
    });
    const auto answerOf = [](const cloud::Value& result) {
        return json({ { QStringLiteral("result"), WireJson::fromValue(result) } });
    };
    IdempotentRequests& idempotent = lane.idempotentRequests();
    const std::optional<IdempotentRequests::Key> key = idempotent.keyOf(request, body, actor);
    co_return idempotent.run(key, answerOf, [&] {
        QList<cloud::local::DocumentChange> changes;
        // The notices a function queues count against the caller's limits too.
        const std::shared_ptr<void> queuing = lane.queuingMail(actor, LaneServices::MailSource::function);
        const cloud::Value result = retryingConflicts([&] {
            changes.clear();
            return lane.core().call(actor, name, data, changes);
        });
        publish(changes);
        return answerOf(result);
    });
}

QCoro::Task<ApiResponse> ApiHandler::findFileUrl(
    LaneServices& lane, const Actor& actor, const ApiRequest& request) const
{
    const QString path = readRequest(
        request.path, [&] { return WireJson::requireString(bodyObject(request), QStringLiteral("path")); });
    authorizeFile(lane, actor, path, cloud::local::FileAccess::read);
    if (!lane.files().exists(path))
        throw missingFile(path);
    co_return json({ { QStringLiteral("url"), fileUrl(path) } });
}

QCoro::Task<ApiResponse> ApiHandler::putFile(LaneServices& lane, const Actor& actor, const ApiRequest& request) const
{
    const QString path = storePath(request.path);
    authorizeFile(lane, actor, path, cloud::local::FileAccess::write);
    // Stored with the type its bytes show, whatever the client declared.
    const QString type = cloud::ImageType::require(request.body);
    lane.files().put(path, request.body, type);
    co_return json({});
}

QCoro::Task<ApiResponse> ApiHandler::getFile(LaneServices& lane, const Actor& actor, const ApiRequest& request) const
{
    const QString path = storePath(request.path);
    authorizeFile(lane, actor, path, cloud::local::FileAccess::read);
    std::optional<FileContent> file = lane.files().get(path);
    if (!file)
        throw missingFile(path);
    ApiResponse response;
    // Told from the bytes again: a file stored before uploads were checked may be anything, and
    // a browser must not run it as a page of this server.
    response.contentType = cloud::ImageType::of(file->bytes).value_or(QStringLiteral("application/octet-stream"));
    response.body = std::move(file->bytes);
    co_return response;
}

QCoro::Task<ApiResponse> ApiHandler::deleteFile(LaneServices& lane, const Actor& actor, const ApiRequest& request) const
{
    const QString path = storePath(request.path);
    authorizeFile(lane, actor, path, cloud::local::FileAccess::remove);
    if (!lane.files().remove(path))
        throw missingFile(path);
    co_return json({});
}

} // namespace server
