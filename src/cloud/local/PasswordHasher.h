#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <memory>

namespace cloud::local {

class HashSlots;

// argon2id password hashes (libsodium), computed on a worker thread so the UI never waits.
class PasswordHasher final {
public:
    // interactive is what the app uses; minimal exists only to keep tests fast.
    enum class Cost { interactive, minimal };

    // `hashSlots` null: Qt's global thread pool, without a bound (the app hashes one password at a
    // time). With slots, a computation that finds them all taken fails with
    // CloudError(auth, tooManyRequests).
    explicit PasswordHasher(Cost cost, std::shared_ptr<HashSlots> hashSlots = {});

    QCoro::Task<QByteArray> hash(QString password) const;
    QCoro::Task<bool> verify(QByteArray hash, QString password) const;

    // A hash of a password nobody knows, made once per cost: verifying against it costs what
    // verifying a real account's password costs, so an unknown address answers no sooner.
    QByteArray decoyHash() const;

private:
    Cost m_cost;
    unsigned long long m_opsLimit;
    size_t m_memLimit;
    std::shared_ptr<HashSlots> m_slots;
};

} // namespace cloud::local
