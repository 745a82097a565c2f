/*
 * Delays each secret call in waitForRelease until release() has run, then passes it on to the real
 * store.
 */
#include "app/startup/HeldSecretStore.h"

#include <QCoro/QCoroSignal>
#include <QPointer>

HeldSecretStore::HeldSecretStore(SecretStore& store, QObject* parent)
    : QObject(parent)
    , m_store(store)
{
}

void HeldSecretStore::release()
{
    if (m_released)
        return;
    // Set before the signal, so a call made while the waiting ones resume goes straight through
    // instead of waiting for a signal already sent.
    m_released = true;
    emit released();
}

QCoro::Task<> HeldSecretStore::waitForRelease()
{
    if (m_released)
        co_return;
    // The wait can also end because this object was destroyed; the throw then keeps the caller
    // from reaching m_store through it.
    QPointer<HeldSecretStore> self(this);
    co_await qCoro(this, &HeldSecretStore::released);
    if (!self)
        throw SecretStoreError(SecretStoreError::Kind::unavailable, QStringLiteral("The secret store was closed"));
}

QCoro::Task<std::optional<QString>> HeldSecretStore::readSecret(QString key)
{
    co_await waitForRelease();
    co_return co_await m_store.readSecret(std::move(key));
}

QCoro::Task<> HeldSecretStore::writeSecret(QString key, QString value)
{
    co_await waitForRelease();
    co_await m_store.writeSecret(std::move(key), std::move(value));
}

QCoro::Task<> HeldSecretStore::deleteSecret(QString key)
{
    co_await waitForRelease();
    co_await m_store.deleteSecret(std::move(key));
}
