#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class AppSettings;
class SecretStore;

// Which backend the hosted services run on: the embedded one unless a Quibly server is named
// by QUIBLY_SERVER_URL (which wins) or the `serverURL` setting. A server address must be https,
// or http on a loopback host; another one is refused with a log line and the embedded backend
// is used.
class CloudBackendChoice final {
public:
    static inline const char* environmentVariable = "QUIBLY_SERVER_URL";

    // The server to use, or nothing (none named, or the address refused and logged).
    static std::optional<QUrl> serverUrl(const QString& setting, const QString& environment);
    // Why the address may not be used; empty when it may.
    static QString refusalOf(const QUrl& url);

    // Installs the remote services as the shared ones when a server is chosen, with their
    // session in `secrets`, and ends once the kept session has been read (so a user who stayed
    // signed in is never shown as signed out). Nothing happens for the embedded backend.
    static QCoro::Task<> installShared(const AppSettings& settings, std::shared_ptr<SecretStore> secrets);
};
