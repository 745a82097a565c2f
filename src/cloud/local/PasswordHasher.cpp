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
template <typename T, typename Work>
QFuture<T> runInPool(Work work)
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
    const unsigned long long ops = m_opsLimit;
    const size_t mem = m_memLimit;
    QByteArray result = co_await runInPool<QByteArray>([secret = password.toUtf8(), ops, mem]() mutable {
        char out[crypto_pwhash_STRBYTES];
        const int status = crypto_pwhash_str(out, secret.constData(), size_t(secret.size()), ops, mem);
        wipe(secret);
        return status == 0 ? QByteArray(out) : QByteArray();
    });
    if (result.isEmpty())
        throw CloudError::auth(CloudError::internalError, QStringLiteral("The password could not be stored."));
    co_return result;
}

QCoro::Task<bool> PasswordHasher::verify(QByteArray hash, QString password) const
{
    co_return co_await runInPool<bool>([hash, secret = password.toUtf8()]() mutable {
        const bool ok = crypto_pwhash_str_verify(hash.constData(), secret.constData(), size_t(secret.size())) == 0;
        wipe(secret);
        return ok;
    });
}

} // namespace cloud::local
