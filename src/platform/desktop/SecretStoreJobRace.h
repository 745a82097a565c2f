#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>

namespace QKeychain {
class Job;
}

// Starts a keychain job and a timer together and reports whichever ends first, once.
// The verdict is delivered from the event loop, never from inside the job's or the timer's
// own signal, so the awaiting coroutine may destroy both as soon as it resumes.
class SecretStoreJobRace final : public QObject {
    Q_OBJECT

public:
    SecretStoreJobRace(QKeychain::Job* job, std::chrono::milliseconds timeout);

signals:
    // true: the job finished; false: the time ran out first.
    void decided(bool finished);

private:
    void decide(bool finished);

    QTimer m_timer;
    bool m_decided = false;
};
