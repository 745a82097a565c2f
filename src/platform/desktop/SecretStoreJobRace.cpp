/*
 * Lets a keychain job and a single-shot timer compete: both signals end in decide(), where the
 * first call wins and later ones are ignored.
 */
#include "platform/desktop/SecretStoreJobRace.h"

#include <qt6keychain/keychain.h>

SecretStoreJobRace::SecretStoreJobRace(QKeychain::Job* job, std::chrono::milliseconds timeout)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { decide(false); });
    // Connected before start(): a job that fails at once may finish inside start().
    connect(job, &QKeychain::Job::finished, this, [this] { decide(true); });
    m_timer.start(timeout);
    job->start();
}

void SecretStoreJobRace::decide(bool finished)
{
    if (m_decided)
        return;
    m_decided = true;
    m_timer.stop();
    // Queued also because decide() may run inside the constructor, before anyone could connect to
    // decided().
    QMetaObject::invokeMethod(
        this, [this, finished] { emit decided(finished); }, Qt::QueuedConnection);
}
