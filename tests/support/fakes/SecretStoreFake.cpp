/*
 * Each operation first awaits enter(), which counts the call, waits on the event loop and may
 * throw, so a failing or stalled call leaves the entries untouched.
 */
#include "support/fakes/SecretStoreFake.h"

#include <QCoro/QCoroTimer>

#include <QTimer>

QCoro::Task<> SecretStoreFake::enter()
{
    ++calls;
    // Stalling wins over a set failure: with both set, the call throws timedOut once m_timeout has
    // passed.
    if (m_stalled) {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(m_timeout);
        co_await timer;
        throw SecretStoreError(SecretStoreError::Kind::timedOut, QStringLiteral("Secret store timed out"));
    }
    // Still asynchronous, as the real store is: the caller always resumes from the event loop.
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(0);
    co_await timer;
    if (m_failure)
        throw SecretStoreError(*m_failure, QStringLiteral("Secret store failed"));
}

QCoro::Task<std::optional<QString>> SecretStoreFake::readSecret(QString key)
{
    co_await enter();
    // An absent key gives nullopt, while a stored empty string comes back as a value.
    if (!entries.contains(key))
        co_return std::nullopt;
    co_return entries.value(key);
}

QCoro::Task<> SecretStoreFake::writeSecret(QString key, QString value)
{
    co_await enter();
    entries.insert(key, value);
}

QCoro::Task<> SecretStoreFake::deleteSecret(QString key)
{
    co_await enter();
    entries.remove(key);
}
