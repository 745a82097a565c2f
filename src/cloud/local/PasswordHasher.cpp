#include "cloud/local/PasswordHasher.h"

#include "cloud/CloudError.h"

#include <QCoro/QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <sodium.h>

#include <memory>

namespace cloud::local {

namespace {

// Runs `work` on the global thread pool and resumes the caller on its own thread.
template <typename T, typename Work> QFuture<T> runInPool(Work work)
{
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, work = std::move(work)]() mutable {
        promise->addResult(work());
        promise->finish();
    });
    return future;
}

void wipe(QByteArray& secret)
{
    sodium_memzero(secret.data(), size_t(secret.size()));
}

// Kept out of the coroutines: GCC 12 destroys lambda temporaries inside a co_await
// expression twice.
QFuture<QByteArray> startHash(QByteArray secret, unsigned long long ops, size_t mem)
{
    return runInPool<QByteArray>([secret, ops, mem]() mutable {
        char out[crypto_pwhash_STRBYTES];
        const int status = crypto_pwhash_str(out, secret.constData(), size_t(secret.size()), ops, mem);
        wipe(secret);
        return status == 0 ? QByteArray(out) : QByteArray();
    });
}

QFuture<bool> startVerify(QByteArray hash, QByteArray secret)
{
    return runInPool<bool>([hash, secret]() mutable {
        const bool ok = crypto_pwhash_str_verify(hash.constData(), secret.constData(), size_t(secret.size())) == 0;
        wipe(secret);
        return ok;
    });
}

} // namespace

PasswordHasher::PasswordHasher(Cost cost)
    : m_opsLimit(cost == Cost::interactive ? crypto_pwhash_OPSLIMIT_INTERACTIVE : crypto_pwhash_OPSLIMIT_MIN)
    , m_memLimit(cost == Cost::interactive ? crypto_pwhash_MEMLIMIT_INTERACTIVE : crypto_pwhash_MEMLIMIT_MIN)
{
    if (sodium_init() < 0)
        throw CloudError::auth(CloudError::internalError, QStringLiteral("The password library cannot start."));
}

QCoro::Task<QByteArray> PasswordHasher::hash(QString password) const
{
    QFuture<QByteArray> future = startHash(password.toUtf8(), m_opsLimit, m_memLimit);
    QByteArray result = co_await future;
    if (result.isEmpty())
        throw CloudError::auth(CloudError::internalError, QStringLiteral("The password could not be stored."));
    co_return result;
}

QCoro::Task<bool> PasswordHasher::verify(QByteArray hash, QString password) const
{
    QFuture<bool> future = startVerify(hash, password.toUtf8());
    const bool ok = co_await future;
    co_return ok;
}

} // namespace cloud::local
