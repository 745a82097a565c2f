/*
 * Signs the client in and out and reports each change to the state listeners. The session itself
 * is held by the shared backend; this class adds only the listener list. Sign-up, sign-in and
 * sign-out first store the session and then queue a callback per listener, so callbacks run later
 * from the event loop, never inside the call that caused them.
 */
#include "cloud/local/LocalAuthentication.h"

#include "cloud/local/LocalBackend.h"

namespace cloud::local {

LocalAuthentication::LocalAuthentication(std::shared_ptr<LocalBackend> backend)
    : m_backend(std::move(backend))
{
}

LocalAuthentication::~LocalAuthentication() = default;

std::optional<AuthUser> LocalAuthentication::currentUser() const
{
    return m_backend->currentUser();
}

ListenerRegistration LocalAuthentication::addStateListener(StateListener listener)
{
    auto entry = std::make_shared<Entry>();
    entry->callback = std::move(listener);
    // A removed entry is only flagged; the next registration sweeps it out of the list here.
    std::erase_if(m_listeners, [](const auto& e) { return e->removed; });
    m_listeners.push_back(entry);
    notify(entry, currentUser());
    // The weak pointer lets a registration outlive this object and its entries: removing it then
    // does nothing.
    return ListenerRegistration([weak = std::weak_ptr<Entry>(entry)] {
        if (auto strong = weak.lock())
            strong->removed = true;
    });
}

QCoro::Task<AuthUser> LocalAuthentication::createUser(QString email, QString password)
{
    // Both locals are taken before the wait, because this object may be destroyed during it. The
    // copied pointer keeps the backend alive, and an expired `alive` means no member may be
    // touched.
    std::weak_ptr<int> alive = m_lifetime;
    std::shared_ptr<LocalBackend> backend = m_backend;
    const AuthUser user = co_await backend->accounts().createAccount(email, password);
    if (!alive.expired())
        becomeSignedIn(user);
    co_return user;
}

QCoro::Task<AuthUser> LocalAuthentication::signIn(QString email, QString password)
{
    std::weak_ptr<int> alive = m_lifetime;
    std::shared_ptr<LocalBackend> backend = m_backend;
    const AuthUser user = co_await backend->accounts().signIn(email, password);
    if (!alive.expired())
        becomeSignedIn(user);
    co_return user;
}

void LocalAuthentication::signOut()
{
    m_backend->setSession(std::nullopt);
    notifyAll();
}

QCoro::Task<> LocalAuthentication::sendPasswordReset(QString email)
{
    m_backend->accounts().sendPasswordReset(email);
    co_return;
}

void LocalAuthentication::becomeSignedIn(const AuthUser& user)
{
    m_backend->setSession(user);
    notifyAll();
}

void LocalAuthentication::notify(const std::shared_ptr<Entry>& entry, const std::optional<AuthUser>& user)
{
    QMetaObject::invokeMethod(
        &m_context,
        [entry, user] {
            // Checked again at delivery, since the listener may have been removed after this was
            // queued.
            if (!entry->removed)
                entry->callback(user);
        },
        Qt::QueuedConnection);
}

void LocalAuthentication::notifyAll()
{
    const std::optional<AuthUser> user = currentUser();
    for (const auto& entry : m_listeners) {
        if (!entry->removed)
            notify(entry, user);
    }
}

} // namespace cloud::local
