/*
 * Reads, writes and deletes secrets with one QtKeychain job per call. Each method sets up its job,
 * gives it to runWithTimeout() and gets it back once it has finished, then turns the job's error
 * into a result or a SecretStoreError. When the time runs out, runWithTimeout() throws instead and
 * the calling method no longer owns a job.
 */
#include "platform/desktop/SecretStoreKeychain.h"

#include "platform/PlatformLogging.h"
#include "platform/desktop/SecretStoreJobRace.h"

#include <QCoro/QCoroSignal>

#include <qt6keychain/keychain.h>

#include <memory>

namespace {

// Leaves the deletion to the event loop, so a job is not destroyed underneath its own code.
struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

template <typename Job> using JobPtr = std::unique_ptr<Job, DeleteLater>;

// EntryNotFound has no case of its own: readSecret() and deleteSecret() deal with it before they
// call this, and from writeSecret() it would count as failed.
SecretStoreError errorOf(const QKeychain::Job& job, const QString& operation)
{
    using Kind = SecretStoreError::Kind;
    // QtKeychain's errorString names the backend's problem, never the secret.
    const QString text = QStringLiteral("Secret store %1 failed: %2").arg(operation, job.errorString());
    switch (job.error()) {
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        return SecretStoreError(Kind::accessDenied, text);
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
        return SecretStoreError(Kind::unavailable, text);
    default:
        return SecretStoreError(Kind::failed, text);
    }
}

// Starts `job` and waits for it for at most `timeout`. On time-out the job is handed over to
// itself: it deletes itself whenever it finishes.
template <typename Job>
QCoro::Task<JobPtr<Job>> runWithTimeout(JobPtr<Job> job, std::chrono::milliseconds timeout, QString operation)
{
    // With auto-delete on, QtKeychain would dispose of the job after it finished, while the caller
    // still has to read its error and text.
    job->setAutoDelete(false);
    SecretStoreJobRace race(job.get(), timeout);
    if (!(co_await qCoro(&race, &SecretStoreJobRace::decided))) {
        // Released before the throw, since unwinding would otherwise schedule the deletion of a
        // job that may still be running.
        Job* abandoned = job.release();
        QObject::connect(abandoned, &QKeychain::Job::finished, abandoned, &QObject::deleteLater);
        qCWarning(lcDesktop) << "secret store" << operation << "timed out";
        throw SecretStoreError(SecretStoreError::Kind::timedOut,
            QStringLiteral("Secret store %1 timed out (is the keyring locked?)").arg(operation));
    }
    co_return job;
}

} // namespace

SecretStoreKeychain::SecretStoreKeychain(QString service, std::chrono::milliseconds timeout)
    : m_service(std::move(service))
    , m_timeout(timeout)
{
}

QCoro::Task<std::optional<QString>> SecretStoreKeychain::readSecret(QString key)
{
    JobPtr<QKeychain::ReadPasswordJob> job(new QKeychain::ReadPasswordJob(m_service));
    job->setKey(key);
    job = co_await runWithTimeout(std::move(job), m_timeout, QStringLiteral("read"));
    // A missing entry is a normal answer, not an error. It stays distinct from a stored empty
    // text, which comes back as an optional that holds a value.
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job->error() != QKeychain::NoError)
        throw errorOf(*job, QStringLiteral("read"));
    co_return job->textData();
}

QCoro::Task<> SecretStoreKeychain::writeSecret(QString key, QString value)
{
    JobPtr<QKeychain::WritePasswordJob> job(new QKeychain::WritePasswordJob(m_service));
    job->setKey(key);
    job->setTextData(value);
    job = co_await runWithTimeout(std::move(job), m_timeout, QStringLiteral("write"));
    if (job->error() != QKeychain::NoError)
        throw errorOf(*job, QStringLiteral("write"));
}

QCoro::Task<> SecretStoreKeychain::deleteSecret(QString key)
{
    JobPtr<QKeychain::DeletePasswordJob> job(new QKeychain::DeletePasswordJob(m_service));
    job->setKey(key);
    job = co_await runWithTimeout(std::move(job), m_timeout, QStringLiteral("delete"));
    // Deleting a key that is not there counts as success, because the wanted state already holds;
    // a repeated delete does not throw.
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        throw errorOf(*job, QStringLiteral("delete"));
}
