/*
 * Keeps one server session as a named entry in the secret store. The name is worked out once in
 * the constructor, and reading, writing and removing all use it, so they meet the same entry. Each
 * coroutine holds its own shared pointer, which keeps the store alive across the await.
 */
#include "app/SecretStoreSessionStore.h"

#include "platform/SecretStore.h"

SecretStoreSessionStore::SecretStoreSessionStore(
    std::shared_ptr<SecretStore> store, const QString& serverUrl, const QString& profile)
    : m_store(std::move(store))
    , m_entry(entryFor(serverUrl, profile))
{
}

// Server S and profile P give "server-session S P". Changing this form would leave saved sessions
// under names that are no longer looked up.
QString SecretStoreSessionStore::entryFor(const QString& serverUrl, const QString& profile)
{
    return QStringLiteral("server-session ") + serverUrl + QLatin1Char(' ') + profile;
}

QCoro::Task<std::optional<QString>> SecretStoreSessionStore::readSession()
{
    // Copies: the store may be asked to outlive this object's caller.
    std::shared_ptr<SecretStore> store = m_store;
    co_return co_await store->readSecret(m_entry);
}

QCoro::Task<> SecretStoreSessionStore::writeSession(QString session)
{
    std::shared_ptr<SecretStore> store = m_store;
    co_await store->writeSecret(m_entry, session);
}

QCoro::Task<> SecretStoreSessionStore::removeSession()
{
    std::shared_ptr<SecretStore> store = m_store;
    co_await store->deleteSecret(m_entry);
}
