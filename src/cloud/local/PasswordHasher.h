#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

namespace cloud::local {

// argon2id password hashes (libsodium), computed on a worker thread so the UI never waits.
class PasswordHasher final {
public:
    // interactive is what the app uses; minimal exists only to keep tests fast.
    enum class Cost { interactive, minimal };

    explicit PasswordHasher(Cost cost);

    QCoro::Task<QByteArray> hash(QString password) const;
    QCoro::Task<bool> verify(QByteArray hash, QString password) const;

private:
    unsigned long long m_opsLimit;
    size_t m_memLimit;
};

} // namespace cloud::local
