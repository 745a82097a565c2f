#pragma once

#include "common/QuiblyError.h"

#include <QCoro/QCoroTask>

#include <QString>

#include <optional>

// Why a secret-store call failed. "No such entry" is not a failure: reads report it as an
// empty result and deletes treat it as done.
class SecretStoreError final : public QuiblyError {
public:
    enum class Kind {
        timedOut, // the keyring did not answer in time (e.g. it waits on an unlock prompt)
        accessDenied, // the user or the keyring refused
        unavailable, // no Secret Service on this session
        failed, // anything else the keyring reported
    };

    SecretStoreError(Kind kind, const QString& description)
        : QuiblyError(QStringLiteral("SecretStoreError"), static_cast<int>(kind), description)
        , m_kind(kind)
    {
    }

    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// Secrets (the Gemini API key, session data) by key. Every call finishes in bounded time:
// it either succeeds or throws SecretStoreError. Texts of errors never contain the secret.
class SecretStore {
public:
    // The entry that holds the Gemini API key. From a shell (the attributes QtKeychain uses):
    //   secret-tool store --label=Quibly xdg:schema org.qt.keychain user gemini-api-key server Quibly type plaintext
    static inline const QString geminiApiKeyEntry = QStringLiteral("gemini-api-key");

    virtual ~SecretStore() = default;

    // The stored value, or std::nullopt when there is no entry under `key`.
    virtual QCoro::Task<std::optional<QString>> readSecret(QString key) = 0;
    virtual QCoro::Task<> writeSecret(QString key, QString value) = 0;
    // Deleting an entry that does not exist succeeds.
    virtual QCoro::Task<> deleteSecret(QString key) = 0;
};
