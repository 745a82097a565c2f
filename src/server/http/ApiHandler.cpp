#include "server/http/ApiHandler.h"

#include "cloud/local/StoragePath.h"
#include "cloud/wire/WireJson.h"
#include "server/http/ApiErrors.h"
#include "server/mail/PgPasswordResets.h"
#include "server/http/ResetPage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace server {

using cloud::CloudError;
using cloud::wire::WireJson;

namespace {

const QString filesPrefix = QStringLiteral("/v1/files/");

ApiResponse json(const QJsonObject& object)
{
    ApiResponse response;
    response.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return response;
}

// Reading the request: a failure here is the client's, reported in the endpoint's group.
template <typename Read>
auto readRequest(const QString& path, Read read)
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
        throw ApiErrors::transport(request.path, CloudError::invalidArgument,
                                   QStringLiteral("The request body is not a JSON object."));
    return document.object();
}

QJsonObject userJson(const cloud::AuthUser& user)
{
    QJsonObject object{{QStringLiteral("uid"), user.uid}};
    if (user.email)
        object.insert(QStringLiteral("email"), *user.email);
    return object;
}

QList<DocumentKey> keysOf(const QList<cloud::local::DocumentChange>& changes)
{
    QList<DocumentKey> keys;
    for (const cloud::local::DocumentChange& change : changes)
        keys.append({change.collection, change.id});
    return keys;
}

// A transaction that lost a conflict with another instance (serialization failure, deadlock)
// is rolled back whole and may simply run again.
template <typename Transaction>
auto retryingConflicts(Transaction transaction)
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

// The address check of sign-up, for the reset request that answers the same for every address.
bool looksLikeEmail(const QString& email)
{
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[^\\s@]+@[^\\s@]+\\.[^\\s@]+")));
    return pattern.match(email).hasMatch();
}

CloudError noEndpoint(const ApiRequest& request)
{
    return ApiErrors::transport(request.path, CloudError::notFound,
                                QStringLiteral("There is no endpoint %1 %2.").arg(request.method, request.path));
}

// The store path of a file URL path; refused when a segment hides a "/" or the path is not a
// store path.
QString storePath(const QString& urlPath)
{
    QStringList segments;
    for (const QString& segment : urlPath.mid(filesPrefix.size()).split(QLatin1Char('/'))) {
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
        throw CloudError::storage(CloudError::invalidArgument, QStringLiteral("Invalid storage path \"%1\".").arg(path));
}

CloudError missingFile(const QString& path)
{
    return CloudError::storage(CloudError::notFound, QStringLiteral("Object \"%1\" does not exist.").arg(path));
}

} // namespace

ApiHandler::ApiHandler(const ServerLimits& limits, ChangeNotifier* notifier)
    : m_limits(limits)
    , m_notifier(notifier)
{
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
    return filesPrefix + segments.join(QLatin1Char('/'));
}

QCoro::Task<ApiResponse> ApiHandler::handle(LaneServices& lane, ApiRequest request) const
{
    try {
        if (request.path == QLatin1String("/reset"))
            co_return co_await handleResetPage(lane, request);
        if (request.path.startsWith(QLatin1String("/v1/auth/")))
            co_return co_await handleAuth(lane, request);
        const std::optional<cloud::local::Actor> actor = lane.actorFor(request.token);
        if (!actor)
            co_return ApiErrors::sessionEnded(request.path);
        if (request.path.startsWith(QLatin1String("/v1/files")))
            co_return handleFiles(lane, *actor, request);
        co_return handleDocuments(lane, *actor, request);
    } catch (const CloudError& error) {
        co_return ApiErrors::reply(error);
    } catch (const std::exception&) {
        // The cause stays in the server: it may name internals the client has no use for.
        co_return ApiErrors::reply(ApiErrors::transport(request.path, CloudError::internal,
                                                        QStringLiteral("The server failed to handle the request.")));
    }
}

QCoro::Task<ApiResponse> ApiHandler::handleAuth(LaneServices& lane, const ApiRequest& request) const
{
    const QString& path = request.path;
    if (path == QLatin1String("/v1/auth/session") && request.method == QLatin1String("GET")) {
        const std::optional<cloud::AuthUser> user
            = request.token.isEmpty() ? std::nullopt : lane.accounts().userForSession(request.token);
        if (!user)
            co_return ApiErrors::sessionEnded(path);
        co_return json({{QStringLiteral("user"), userJson(*user)}});
    }
    if (request.method != QLatin1String("POST"))
        throw noEndpoint(request);
    // Signing out needs nothing but the token: an empty body will do.
    if (path == QLatin1String("/v1/auth/sign-out")) {
        if (!request.token.isEmpty())
            lane.accounts().closeSession(request.token);
        co_return json({});
    }
    const QJsonObject body = bodyObject(request);
    const QString email = readRequest(path, [&] { return WireJson::requireString(body, QStringLiteral("email")); });
    if (path == QLatin1String("/v1/auth/password-reset")) {
        PasswordResets* resets = lane.resets();
        if (!resets) {
            lane.accounts().sendPasswordReset(email); // says why it cannot
            co_return json({});
        }
        const AppLanguage language
            = PgPasswordResets::languageOf(body.value(QStringLiteral("language")).toString());
        if (!looksLikeEmail(email))
            throw CloudError::auth(CloudError::invalidEmail, QStringLiteral("The email address is badly formatted."));
        // The same answer whether or not the address has an account.
        resets->request(email, language);
        co_return json({});
    }
    const bool signUp = path == QLatin1String("/v1/auth/sign-up");
    if (!signUp && path != QLatin1String("/v1/auth/sign-in"))
        throw noEndpoint(request);
    const QString password
        = readRequest(path, [&] { return WireJson::requireString(body, QStringLiteral("password")); });
    cloud::AuthUser user;
    if (signUp)
        user = co_await lane.accounts().createAccount(email, password);
    else
        user = co_await lane.accounts().signIn(email, password);
    const QString token = lane.accounts().openSession(user.uid);
    co_return json({{QStringLiteral("user"), userJson(user)}, {QStringLiteral("token"), token}});
}

QCoro::Task<ApiResponse> ApiHandler::handleResetPage(LaneServices& lane, const ApiRequest& request) const
{
    using ResetPage::Problem;
    const bool post = request.method == QLatin1String("POST");
    if (!post && request.method != QLatin1String("GET"))
        throw noEndpoint(request);
    // A form sends "+" for a space and "%2B" for a "+".
    const QUrlQuery fields(QString(post ? QString::fromUtf8(request.body) : request.query).replace(QLatin1Char('+'), QLatin1Char(' ')));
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
    const QByteArray hash = co_await cloud::local::PasswordHasher(lane.passwordCost()).hash(password);
    try {
        resets->consume(token, hash);
    } catch (const CloudError& error) {
        if (error.domain() != CloudError::authDomain)
            throw;
        co_return ResetPage::refused(language, Problem::badLink);
    }
    co_return ResetPage::changed(language);
}

ApiResponse ApiHandler::handleDocuments(LaneServices& lane, const cloud::local::Actor& actor,
                                        const ApiRequest& request) const
{
    const QString& path = request.path;
    if (request.method != QLatin1String("POST"))
        throw noEndpoint(request);
    const QJsonObject body = bodyObject(request);
    if (path == QLatin1String("/v1/documents/get")) {
        const auto [collection, id] = readRequest(path, [&] {
            return std::pair(WireJson::requireString(body, QStringLiteral("collection")),
                             WireJson::requireString(body, QStringLiteral("id")));
        });
        return json({{QStringLiteral("document"), WireJson::fromSnapshot(lane.core().get(actor, collection, id))}});
    }
    if (path == QLatin1String("/v1/documents/query")) {
        const cloud::Query query = readRequest(path, [&] { return WireJson::toQuery(body); });
        return json({{QStringLiteral("documents"), WireJson::fromSnapshots(lane.core().query(actor, query))}});
    }
    if (path == QLatin1String("/v1/documents/write")) {
        const QList<cloud::WriteOperation> writes = readRequest(path, [&] {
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
        // The e-mails a client queues (invitations) count against its team's hourly limit.
        const std::shared_ptr<void> counting = lane.countingClientMail(actor);
        publish(retryingConflicts([&] { return lane.core().write(actor, writes); }));
        return json({});
    }
    if (path == QLatin1String("/v1/functions/call")) {
        const auto [name, data] = readRequest(path, [&] {
            return std::pair(WireJson::requireString(body, QStringLiteral("name")),
                             WireJson::toFields(body.value(QStringLiteral("data"))));
        });
        QList<cloud::local::DocumentChange> changes;
        const cloud::Value result = retryingConflicts([&] {
            changes.clear();
            return lane.core().call(actor, name, data, changes);
        });
        publish(changes);
        return json({{QStringLiteral("result"), WireJson::fromValue(result)}});
    }
    throw noEndpoint(request);
}

ApiResponse ApiHandler::handleFiles(LaneServices& lane, const cloud::local::Actor& actor, const ApiRequest& request) const
{
    // "/v1/files/url" is the one name under the prefix that is not a file.
    const bool urlEndpoint = request.path == QLatin1String("/v1/files/url");
    const bool byUrl = !urlEndpoint && request.path.startsWith(filesPrefix);
    QString path;
    if (byUrl) {
        path = storePath(request.path);
    } else if (urlEndpoint) {
        if (request.method != QLatin1String("POST"))
            throw noEndpoint(request);
        path = readRequest(request.path,
                           [&] { return WireJson::requireString(bodyObject(request), QStringLiteral("path")); });
    } else {
        throw noEndpoint(request);
    }
    checkStorePath(path);
    cloud::local::FileAccess access = cloud::local::FileAccess::read;
    if (byUrl && request.method == QLatin1String("PUT"))
        access = cloud::local::FileAccess::write;
    else if (byUrl && request.method == QLatin1String("DELETE"))
        access = cloud::local::FileAccess::remove;
    if (!lane.core().mayUseFile(actor, path, access))
        throw CloudError::storage(CloudError::permissionDenied,
                                  QStringLiteral("User is not authorized to perform the desired action."));
    FileStore& files = lane.files();
    if (!byUrl) {
        if (!files.exists(path))
            throw missingFile(path);
        return json({{QStringLiteral("url"), fileUrl(path)}});
    }
    if (request.method == QLatin1String("PUT")) {
        files.put(path, request.body,
                  request.contentType.isEmpty() ? QStringLiteral("application/octet-stream") : request.contentType);
        return json({});
    }
    if (request.method == QLatin1String("GET")) {
        std::optional<FileContent> file = files.get(path);
        if (!file)
            throw missingFile(path);
        ApiResponse response;
        response.body = std::move(file->bytes);
        response.contentType = file->contentType;
        return response;
    }
    if (request.method == QLatin1String("DELETE")) {
        if (!files.remove(path))
            throw missingFile(path);
        return json({});
    }
    throw noEndpoint(request);
}

} // namespace server
