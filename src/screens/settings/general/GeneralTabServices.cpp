/*
 * Supplies the fallbacks for services left unset (the shared updater, the desktop's URL handler,
 * the built-in site address) and derives the privacy-policy address from the site's.
 */
#include "screens/settings/general/GeneralTabServices.h"

#include "BuildConfig.h"
#include "app/update/SparkleUpdater.h"

#include <QDesktopServices>

SparkleUpdater& GeneralTabServices::updaterOrShared() const
{
    return updater ? *updater : SparkleUpdater::shared();
}

void GeneralTabServices::open(const QUrl& url) const
{
    if (openUrl)
        openUrl(url);
    else
        QDesktopServices::openUrl(url);
}

std::optional<QUrl> GeneralTabServices::privacyPolicyUrl(const QString& site)
{
    QString base = site.trimmed();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QUrl url(base + QStringLiteral("/privacypolicy"), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return std::nullopt;
    // Refuses a site that has its own path or a query: a base ending in "/en" gives
    // "/en/privacypolicy", which does not match.
    if (url.path() != QLatin1String("/privacypolicy"))
        return std::nullopt;
    return url;
}

std::optional<QUrl> GeneralTabServices::privacyPolicyUrl() const
{
    return privacyPolicyUrl(siteUrl.isEmpty() ? QString::fromUtf8(BuildConfig::siteUrl) : siteUrl);
}
