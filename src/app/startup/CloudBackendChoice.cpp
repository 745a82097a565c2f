/*
 * Picks the server address, checks it and, if it passes, puts the remote services in place of the
 * embedded backend. installShared asks serverUrl for the address, and serverUrl lets refusalOf
 * judge it. No address and a refused one look the same to installShared: it ends without
 * installing anything.
 */
#include "app/startup/CloudBackendChoice.h"

#include "app/AppSettings.h"
#include "app/SecretStoreSessionStore.h"
#include "cloud/CloudServices.h"
#include "cloud/remote/RemoteBackend.h"
#include "common/AppLog.h"
#include "common/LoopbackHost.h"

QString CloudBackendChoice::refusalOf(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return QStringLiteral("not a server address");
    if (!url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
        return QStringLiteral("an address with user, query or fragment");
    if (isSecureOrLoopback(url))
        return {};
    // Only the wording depends on this: http on this machine has already been accepted above.
    if (url.scheme() == QLatin1String("http"))
        return QStringLiteral("https is required for a host other than this machine");
    return QStringLiteral("only https (or http on this machine) is supported");
}

std::optional<QUrl> CloudBackendChoice::serverUrl(const QString& setting, const QString& environment)
{
    // A blank environment value counts as not set, so the setting still applies.
    const QString text = !environment.trimmed().isEmpty() ? environment.trimmed() : setting.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    // Strict parsing leaves a malformed address invalid instead of repairing it, and refusalOf
    // then turns it down.
    const QUrl url(text, QUrl::StrictMode);
    const QString refusal = refusalOf(url);
    if (!refusal.isEmpty()) {
        // Only the scheme and host: an address may carry a password.
        appLog(QStringLiteral("❌ サーバーのアドレスを拒否しました (%1): %2://%3 — 埋め込みバックエンドを使用します")
                   .arg(refusal, url.scheme(), url.host()));
        return std::nullopt;
    }
    return url;
}

QCoro::Task<> CloudBackendChoice::installShared(const AppSettings& settings, std::shared_ptr<SecretStore> secrets)
{
    const std::optional<QUrl> url
        = serverUrl(settings.value(SettingKeys::serverURL), qEnvironmentVariable(environmentVariable));
    if (!url)
        co_return;
    cloud::remote::RemoteOptions options;
    options.serverUrl = *url;
    // The session store is given the server address and the settings file name along with the
    // secrets; without secrets the option keeps its default.
    if (secrets)
        options.sessionStore
            = std::make_shared<SecretStoreSessionStore>(std::move(secrets), url->toString(), settings.fileName());
    std::shared_ptr<cloud::CloudServices> services = cloud::CloudServices::openRemote(std::move(options));
    cloud::CloudServices::installShared(services);
    appLog(QStringLiteral("🔥 Quibly サーバーを使用: ") + url->toString());
    // The services are already the shared ones during this wait; `settings` is not used after it.
    co_await services->remoteBackend()->waitUntilRestored();
}
