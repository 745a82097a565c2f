/*
 * Holds the signed-in session and puts requests and session store changes in order. Sign-in,
 * sign-out, the restore and a token the server refused all go through setSession(), which replaces
 * user and token together before anyone is told. Order comes from two chains of gates, one for
 * requests and one for store changes: each step takes the last gate, leaves its own in its place,
 * waits for the one taken and opens its own when it ends. The swap happens before a step first
 * suspends, so the order is that of the calls.
 */
#include "cloud/remote/RemoteBackend.h"

#include "cloud/CloudLogging.h"
#include "cloud/remote/SequenceGate.h"
#include "cloud/wire/WirePaths.h"
#include "common/AppLog.h"

#include <QCoro/QCoroSignal>
#include <QJsonDocument>
#include <QPointer>

namespace cloud::remote {

namespace {

QUrl listenUrlFor(const QUrl& serverUrl)
{
    QUrl url = serverUrl;
    url.setScheme(serverUrl.scheme() == QLatin1String("https") ? QStringLiteral("wss") : QStringLiteral("ws"));
    QString path = url.path();
    // A base path of "/app//" becomes "/app" before the listen path is added.
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + wire::WirePaths::listen);
    return url;
}

// The kept session: the token and who it belongs to, so that a restart is signed in at once,
// before the server has been asked anything.
QString encodeSession(const AuthUser& user, const QString& token)
{
    QJsonObject object { { QStringLiteral("token"), token }, { QStringLiteral("uid"), user.uid } };
    if (user.email)
        object.insert(QStringLiteral("email"), *user.email);
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

std::optional<std::pair<AuthUser, QString>> decodeSession(const QString& text)
{
    // Damaged text parses to an empty object and so ends as nullopt, like a session without token
    // or uid. The email may be absent, since encodeSession() leaves it out for a user without one.
    const QJsonObject object = QJsonDocument::fromJson(text.toUtf8()).object();
    const QString token = object.value(QStringLiteral("token")).toString();
    const QString uid = object.value(QStringLiteral("uid")).toString();
    if (token.isEmpty() || uid.isEmpty())
        return std::nullopt;
    AuthUser user { uid, std::nullopt };
    if (object.value(QStringLiteral("email")).isString())
        user.email = object.value(QStringLiteral("email")).toString();
    return std::make_pair(user, token);
}

QCoro::Task<> waitFor(std::shared_ptr<SequenceGate> gate)
{
    // A null gate means this is the first step of its chain. An open gate must not be awaited: its
    // signal has already been emitted and the wait would not end.
    if (gate && !gate->isOpen())
        co_await qCoro(gate.get(), &SequenceGate::opened);
}

// Opens the gate when the step ends, however it ends.
struct GateOpener {
    std::shared_ptr<SequenceGate> gate;
    ~GateOpener() { gate->open(); }
};

} // namespace

RemoteBackend::RemoteBackend(RemoteOptions options)
    : m_options(std::move(options))
    , m_http(
          m_options.serverUrl, m_options.requestTimeout, [this](const QString& token) { sessionEndedByServer(token); },
          m_options.lostAnswerRetryDelays)
{
    m_listeners = std::make_unique<RemoteListenerChannel>(
        listenUrlFor(m_options.serverUrl), m_options, [this] { return m_token; },
        [this](const QString& token) { sessionEndedByServer(token); },
        [this](const QString& token) { checkSession(token); });
    // Comes last because restore() runs to its first suspension right here and setSession() needs
    // m_listeners. Without a session store it finishes inside the constructor, before anyone can
    // connect to restoreFinished, so isRestoring() has to be asked first.
    restore();
}

RemoteBackend::~RemoteBackend() = default;

QCoro::Task<> RemoteBackend::waitUntilRestored()
{
    if (m_restoring)
        co_await qCoro(this, &RemoteBackend::restoreFinished);
}

QCoro::Task<> RemoteBackend::restore()
{
    // The backend may be destroyed while the store is being read; the pointer is tested before any
    // member is touched again.
    QPointer<RemoteBackend> self(this);
    std::optional<QString> kept;
    if (std::shared_ptr<SessionTokenStore> store = m_options.sessionStore) {
        try {
            kept = co_await store->readSession();
        } catch (const std::exception& error) {
            appLog(QStringLiteral("⚠️ サーバーのセッションを読み込めませんでした: ")
                + QString::fromUtf8(error.what()));
        }
    }
    if (!self)
        co_return;
    // A sign-in that finished meanwhile wins over the kept session.
    const auto session = kept ? decodeSession(*kept) : std::nullopt;
    if (session && !m_user)
        setSession(session->first, session->second);
    // Cleared after setSession(), so whoever sees isRestoring() false also sees the restored user.
    m_restoring = false;
    emit restoreFinished();
    // The tokens differ when a sign-in won over the kept session or a restoreFinished handler
    // changed it; then there is nothing left to check.
    if (session && m_token == session->second)
        checkSession(session->second);
}

QCoro::Task<> RemoteBackend::checkSession(QString token)
{
    // A session the server no longer knows ends through the client's 401 handling; no answer
    // at all (offline) keeps it.
    QPointer<RemoteBackend> self(this);
    RemoteRequest request;
    request.verb = "GET";
    request.path = wire::WirePaths::session;
    request.errorDomain = CloudError::authDomain;
    request.token = token;
    try {
        co_await m_http.send(request);
    } catch (const CloudError& error) {
        if (self)
            qCInfo(lcCloud) << "Session check failed:" << error.code();
    }
}

void RemoteBackend::beginSession(const AuthUser& user, const QString& token)
{
    setSession(user, token);
    keepSession(encodeSession(user, token));
}

void RemoteBackend::endSession()
{
    // Copied because setSession() below clears m_token. Without a token no request is sent, but
    // the kept session is still removed.
    const std::optional<QString> token = m_token;
    if (token) {
        RemoteRequest request;
        request.path = wire::WirePaths::signOut;
        request.body = "{}";
        request.errorDomain = CloudError::authDomain;
        request.token = token;
        // The task is passed as a parameter, so the coroutine owns it until the answer comes; a
        // capture would die with the temporary lambda. ordered() has taken its place in the
        // request chain before the session is cleared below.
        [](QCoro::Task<QByteArray> signingOut) -> QCoro::Task<> {
            try {
                co_await std::move(signingOut);
            } catch (const CloudError& error) {
                // The session stays on the server until it expires; here it is gone either way.
                qCInfo(lcCloud) << "The server did not confirm the sign-out:" << error.code();
            }
        }(ordered(std::move(request)));
    }
    setSession(std::nullopt, std::nullopt);
    keepSession(std::nullopt);
}

void RemoteBackend::sessionEndedByServer(const QString& token)
{
    // A late refusal of an older token must not end a newer session: if A is refused after B
    // signed in, m_token is B and nothing happens. A second refusal of the same token finds
    // m_token already empty.
    if (m_token != token)
        return;
    appLog(QStringLiteral("⚠️ サーバーのセッションが終了しました。ログアウトします"));
    setSession(std::nullopt, std::nullopt);
    keepSession(std::nullopt);
}

void RemoteBackend::setSession(const std::optional<AuthUser>& user, const std::optional<QString>& token)
{
    const bool changed = m_user != user || m_token != token;
    m_user = user;
    m_token = token;
    if (!changed)
        return;
    // The listener channel hears of the change first, so handlers of the signal find it already
    // told about the new session.
    m_listeners->sessionChanged();
    emit sessionChanged();
}

QCoro::Task<> RemoteBackend::keepSession(std::optional<QString> session)
{
    const std::shared_ptr<SessionTokenStore> store = m_options.sessionStore;
    if (!store)
        co_return;
    // Store changes in the order made: a quick sign-in and sign-out must not end stored.
    std::shared_ptr<SequenceGate> previous = m_lastStoreChange;
    m_lastStoreChange = std::make_shared<SequenceGate>();
    // Opens this step's gate even when the store throws, so later changes are not held up. After
    // the wait only locals are used.
    GateOpener opener { m_lastStoreChange };
    co_await waitFor(previous);
    try {
        if (session)
            co_await store->writeSession(*session);
        else
            co_await store->removeSession();
    } catch (const std::exception& error) {
        appLog(QStringLiteral(
                   "⚠️ サーバーのセッションをキーチェーンに保存できませんでした: ")
            + QString::fromUtf8(error.what()));
    }
}

QCoro::Task<QByteArray> RemoteBackend::ordered(RemoteRequest request)
{
    // Fixed before the wait: a request queued before a sign-out still acts for the session it was
    // issued in.
    if (!request.token)
        request.token = m_token;
    std::shared_ptr<SequenceGate> previous = m_lastRequest;
    m_lastRequest = std::make_shared<SequenceGate>();
    // A failed request opens its gate too, so the next one goes ahead instead of waiting forever.
    GateOpener opener { m_lastRequest };
    co_await waitFor(previous);
    co_return co_await m_http.send(std::move(request));
}

QCoro::Task<QJsonObject> RemoteBackend::orderedJson(RemoteRequest request)
{
    // Copied because the request is moved away before the domain is needed for the error below.
    const QString domain = request.errorDomain;
    const QByteArray body = co_await ordered(std::move(request));
    const QJsonDocument document = QJsonDocument::fromJson(body);
    // An empty body or a JSON array is refused here as well, not only text that fails to parse.
    if (!document.isObject())
        throw CloudError(domain, CloudError::dataLoss, QStringLiteral("The server sent an answer that is not JSON."));
    co_return document.object();
}

} // namespace cloud::remote
