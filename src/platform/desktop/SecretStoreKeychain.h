#pragma once

#include "platform/SecretStore.h"

#include <chrono>

// The Secret Service (gnome-keyring, KWallet's bridge, KeePassXC...) through QtKeychain, under
// the service name "Quibly". QtKeychain itself never gives up (a locked keyring waits on an
// unlock prompt for ever), so every call races the job against `timeout`; a job that loses
// the race is left to finish, or not, on its own, and the call reports timedOut. A write or
// delete that timed out may still take effect later. QtKeychain runs one job at a time, so while
// an abandoned job still waits on the keyring, later calls time out as well.
// On Linux: the desktop keyring through the Secret Service, not Apple's Keychain (README, Glossary).
class SecretStoreKeychain final : public SecretStore {
public:
    static constexpr std::chrono::milliseconds defaultTimeout { 10000 };

    explicit SecretStoreKeychain(
        QString service = QStringLiteral("Quibly"), std::chrono::milliseconds timeout = defaultTimeout);

    QCoro::Task<std::optional<QString>> readSecret(QString key) override;
    QCoro::Task<> writeSecret(QString key, QString value) override;
    QCoro::Task<> deleteSecret(QString key) override;

private:
    QString m_service;
    std::chrono::milliseconds m_timeout;
};
