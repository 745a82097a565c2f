/*
 * Signs accounts up, in and out through the shared backend and tells state listeners who is signed
 * in. It stores no user of its own: a successful sign-in hands the answered user and token to the
 * backend, whose sessionChanged signal comes back here and is passed on to the listeners. Listener
 * calls are queued on m_context, so they run from the event loop and not inside the call that
 * caused them.
 */
#include "cloud/remote/RemoteAuthentication.h"

#include "cloud/remote/RemoteBackend.h"
#include "cloud/wire/WirePaths.h"
#include "common/LocalizationService.h"

#include <QPointer>

namespace cloud::remote {

RemoteAuthentication::RemoteAuthentication(std::shared_ptr<RemoteBackend> backend)
    : m_backend(std::move(backend))
{
    QObject::connect(m_backend.get(), &RemoteBackend::sessionChanged, &m_context, [this] { notifyAll(); });
    // A kept session makes the backend emit sessionChanged before restoreFinished, so those
    // listeners have already been served. This reaches the ones still waiting, for example when no
    // session was kept and nothing changed.
    QObject::connect(m_backend.get(), &RemoteBackend::restoreFinished, &m_context, [this] {
        for (const auto& entry : m_listeners) {
            if (!entry->removed && !entry->heardFirst)
                notify(entry);
        }
    });
}

RemoteAuthentication::~RemoteAuthentication() = default;

std::optional<AuthUser> RemoteAuthentication::currentUser() const
{
    return m_backend->currentUser();
}

ListenerRegistration RemoteAuthentication::addStateListener(StateListener listener)
{
    // The registration holds the entry weakly, so it can be dropped after this object is gone.
    // Removing only sets a flag; the entry leaves the vector at the next addStateListener().
    auto entry = std::make_shared<Entry>();
    entry->callback = std::move(listener);
    std::erase_if(m_listeners, [](const auto& e) { return e->removed; });
    m_listeners.push_back(entry);
    if (!m_backend->isRestoring())
        notify(entry);
    return ListenerRegistration([weak = std::weak_ptr<Entry>(entry)] {
        if (auto strong = weak.lock())
            strong->removed = true;
    });
}

QCoro::Task<AuthUser> RemoteAuthentication::createUser(QString email, QString password)
{
    return openSession(wire::WirePaths::signUp, std::move(email), std::move(password));
}

QCoro::Task<AuthUser> RemoteAuthentication::signIn(QString email, QString password)
{
    return openSession(wire::WirePaths::signIn, std::move(email), std::move(password));
}

QCoro::Task<AuthUser> RemoteAuthentication::openSession(QString path, QString email, QString password)
{
    // The coroutine's own reference keeps the backend alive across the request; no member of this
    // object is used after the co_await.
    std::shared_ptr<RemoteBackend> backend = m_backend;
    RemoteRequest request;
    request.path = path;
    // A server that verifies addresses writes its mails to a new account in this language.
    request.body
        = RemoteHttpClient::toJson({ { QStringLiteral("email"), email }, { QStringLiteral("password"), password },
            { QStringLiteral("language"), languageCode(LocalizationService::shared().currentLanguage()) } });
    request.errorDomain = CloudError::authDomain;
    const QJsonObject answer = co_await backend->http().sendJson(std::move(request));
    const QJsonObject user = answer.value(QStringLiteral("user")).toObject();
    const QString token = answer.value(QStringLiteral("token")).toString();
    AuthUser signedIn { user.value(QStringLiteral("uid")).toString(), std::nullopt };
    if (user.value(QStringLiteral("email")).isString())
        signedIn.email = user.value(QStringLiteral("email")).toString();
    // A missing or wrongly typed JSON field reads as an empty string, so this check also covers an
    // answer without a "user" object.
    if (signedIn.uid.isEmpty() || token.isEmpty())
        throw CloudError::auth(CloudError::internalError, QStringLiteral("The server sent no session."));
    backend->beginSession(signedIn, token);
    co_return signedIn;
}

void RemoteAuthentication::signOut()
{
    m_backend->endSession();
}

QCoro::Task<> RemoteAuthentication::sendPasswordReset(QString email)
{
    std::shared_ptr<RemoteBackend> backend = m_backend;
    RemoteRequest request;
    request.path = wire::WirePaths::passwordReset;
    // The reset e-mail is written in the interface language the user sees now.
    request.body = RemoteHttpClient::toJson({ { QStringLiteral("email"), email },
        { QStringLiteral("language"), languageCode(LocalizationService::shared().currentLanguage()) } });
    request.errorDomain = CloudError::authDomain;
    co_await backend->http().send(std::move(request));
}

void RemoteAuthentication::notify(const std::shared_ptr<Entry>& entry)
{
    entry->heardFirst = true;
    // The user is captured now, so two quick changes arrive as two states in order. The flag is
    // tested again on delivery because the listener may be removed while the call is queued.
    QMetaObject::invokeMethod(
        &m_context,
        [entry, user = currentUser()] {
            if (!entry->removed)
                entry->callback(user);
        },
        Qt::QueuedConnection);
}

void RemoteAuthentication::notifyAll()
{
    for (const auto& entry : m_listeners) {
        if (!entry->removed)
            notify(entry);
    }
}

} // namespace cloud::remote
