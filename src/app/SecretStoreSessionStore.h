#pragma once

#include "cloud/remote/SessionTokenStore.h"

#include <memory>

class SecretStore;

// The remote backend's session in the secret store, one entry per server address, so that a
// session of one server is never offered to another.
class SecretStoreSessionStore final : public cloud::remote::SessionTokenStore {
public:
    SecretStoreSessionStore(std::shared_ptr<SecretStore> store, const QString& serverUrl, const QString& profile);

    // One entry per server and profile: two profiles of one desktop account share the keyring
    // but not their sessions.
    static QString entryFor(const QString& serverUrl, const QString& profile);

    QCoro::Task<std::optional<QString>> readSession() override;
    QCoro::Task<> writeSession(QString session) override;
    QCoro::Task<> removeSession() override;

private:
    std::shared_ptr<SecretStore> m_store;
    QString m_entry;
};
