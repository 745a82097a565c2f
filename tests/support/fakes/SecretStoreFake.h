#pragma once

#include "platform/SecretStore.h"

#include <QMap>

#include <chrono>

// An in-memory secret store for tests of the code above the platform layer. It can be told to
// fail every call, or to stall like a locked keyring: a stalled call waits `timeout` and then
// throws timedOut, as the real store does.
class SecretStoreFake final : public SecretStore {
public:
    QCoro::Task<std::optional<QString>> readSecret(QString key) override;
    QCoro::Task<> writeSecret(QString key, QString value) override;
    QCoro::Task<> deleteSecret(QString key) override;

    void setFailure(std::optional<SecretStoreError::Kind> kind) { m_failure = kind; }
    void setStalled(bool stalled, std::chrono::milliseconds timeout = std::chrono::milliseconds(50))
    {
        m_stalled = stalled;
        m_timeout = timeout;
    }

    QMap<QString, QString> entries;
    int calls = 0;

private:
    QCoro::Task<> enter();

    std::optional<SecretStoreError::Kind> m_failure;
    bool m_stalled = false;
    std::chrono::milliseconds m_timeout { 50 };
};
