/*
 * Hashes and checks passwords with libsodium on a worker thread and hands the result back to a
 * coroutine. hash() and verify() turn the password into UTF-8 bytes, start a job through
 * runInPool() and await its future; the job runs in the given slots or in the global thread pool.
 * decoyHash() takes neither path and computes on the calling thread.
 */
#include "cloud/local/PasswordHasher.h"

#include "cloud/CloudError.h"
#include "cloud/local/HashSlots.h"

#include <QCoro/QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <sodium.h>

#include <memory>
#include <mutex>

namespace cloud::local {

namespace {

CloudError busy()
{
    return CloudError::auth(CloudError::tooManyRequests, QStringLiteral("The server is busy. Try again in a moment."));
}

// Runs `work` on the slots (the global thread pool without them) and resumes the caller on its
// own thread; throws busy() when the slots turn it away.
template <typename T, typename Work> QFuture<T> runInPool(HashSlots* hashSlots, Work work)
{
    // QPromise cannot be copied; behind a shared pointer the job stays copyable, as a
    // std::function needs, and the promise lives until the job is gone.
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    auto job = [promise, work = std::move(work)]() mutable {
        promise->addResult(work());
        promise->finish();
    };
    if (!hashSlots)
        QThreadPool::globalInstance()->start(std::move(job));
    else if (!hashSlots->tryStart(std::move(job)))
        throw busy();
    return future;
}

void wipe(QByteArray& secret)
{
    sodium_memzero(secret.data(), size_t(secret.size()));
}

// Kept out of the coroutines: GCC 12 destroys lambda temporaries inside a co_await
// expression twice.
QFuture<QByteArray> startHash(HashSlots* hashSlots, QByteArray secret, unsigned long long ops, size_t mem)
{
    return runInPool<QByteArray>(hashSlots, [secret, ops, mem]() mutable {
        char out[crypto_pwhash_STRBYTES];
        const int status = crypto_pwhash_str(out, secret.constData(), size_t(secret.size()), ops, mem);
        wipe(secret);
        // The output is a NUL-terminated string, so the array stops at its end. A failure, such as
        // too little memory, travels as an empty array, which hash() turns into an error.
        return status == 0 ? QByteArray(out) : QByteArray();
    });
}

QFuture<bool> startVerify(HashSlots* hashSlots, QByteArray hash, QByteArray secret)
{
    return runInPool<bool>(hashSlots, [hash, secret]() mutable {
        // The hash string carries its own salt and limits, so no cost is passed and a hash made at
        // either cost can be checked. A malformed hash gives false.
        const bool ok = crypto_pwhash_str_verify(hash.constData(), secret.constData(), size_t(secret.size())) == 0;
        wipe(secret);
        return ok;
    });
}

} // namespace

PasswordHasher::PasswordHasher(Cost cost, std::shared_ptr<HashSlots> hashSlots)
    : m_cost(cost)
    , m_opsLimit(cost == Cost::interactive ? crypto_pwhash_OPSLIMIT_INTERACTIVE : crypto_pwhash_OPSLIMIT_MIN)
    , m_memLimit(cost == Cost::interactive ? crypto_pwhash_MEMLIMIT_INTERACTIVE : crypto_pwhash_MEMLIMIT_MIN)
    , m_slots(std::move(hashSlots))
{
    // sodium_init() answers 1 when the library is already running, so only a negative result is a
    // failure and further hashers can be made.
    if (sodium_init() < 0)
        throw CloudError::auth(CloudError::internalError, QStringLiteral("The password library cannot start."));
}

QCoro::Task<QByteArray> PasswordHasher::hash(QString password) const
{
    QFuture<QByteArray> future = startHash(m_slots.get(), password.toUtf8(), m_opsLimit, m_memLimit);
    QByteArray result = co_await future;
    if (result.isEmpty())
        throw CloudError::auth(CloudError::internalError, QStringLiteral("The password could not be stored."));
    co_return result;
}

QCoro::Task<bool> PasswordHasher::verify(QByteArray hash, QString password) const
{
    QFuture<bool> future = startVerify(m_slots.get(), hash, password.toUtf8());
    const bool ok = co_await future;
    co_return ok;
}

QByteArray PasswordHasher::decoyHash() const
{
    // Made outside the slots, once per process and cost: it is no request's work.
    static std::once_flag madeInteractive;
    static std::once_flag madeMinimal;
    static QByteArray interactive;
    static QByteArray minimal;
    const bool isInteractive = m_cost == Cost::interactive;
    QByteArray& decoy = isInteractive ? interactive : minimal;
    // The first caller of each cost waits for a whole hash; threads arriving meanwhile block until
    // it is done.
    std::call_once(isInteractive ? madeInteractive : madeMinimal, [&] {
        unsigned char secret[32];
        randombytes_buf(secret, sizeof secret);
        char out[crypto_pwhash_STRBYTES];
        if (crypto_pwhash_str(out, reinterpret_cast<const char*>(secret), sizeof secret, m_opsLimit, m_memLimit) == 0)
            decoy = QByteArray(out);
    });
    return decoy;
}

} // namespace cloud::local
