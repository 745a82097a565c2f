/*
 * Collects the system and build facts that telemetry reports, each with its own fallback.
 * current() takes a fresh snapshot; the services keep their copy, so later changes do not reach
 * them.
 */
#include "app/telemetry/TelemetryEnvironment.h"

#include "BuildConfig.h"

#include <QCoreApplication>
#include <QLocale>
#include <QRegularExpression>
#include <QSysInfo>

namespace {

std::optional<QString> nonEmpty(const QString& text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

QString firstPreferredLanguage()
{
    const QStringList languages = QLocale::system().uiLanguages();
    return languages.isEmpty() || languages.first().isEmpty() ? QStringLiteral("unknown") : languages.first();
}

} // namespace

QString TelemetryEnvironment::versionNumbers(const QString& text)
{
    // Only the start of the text counts, and a fourth number or a suffix is ignored: "9.07.1-rc2"
    // captures 9, 07 and 1 and gives "9.7.1". A number too large for 64 bits converts to 0.
    static const QRegularExpression leading(QStringLiteral("^(\\d+)(?:\\.(\\d+))?(?:\\.(\\d+))?"));
    const QRegularExpressionMatch match = leading.match(text.trimmed());
    if (!match.hasMatch())
        return {};
    QStringList parts;
    for (int group = 1; group <= 3; ++group) {
        // toULongLong drops leading zeros ("04" -> 4); an absent part counts as 0.
        const QString part = match.captured(group);
        parts.append(QString::number(part.isEmpty() ? 0 : part.toULongLong()));
    }
    return parts.join(QLatin1Char('.'));
}

TelemetryEnvironment TelemetryEnvironment::current()
{
    TelemetryEnvironment env;
    env.osVersionNumbers = versionNumbers(QSysInfo::productVersion());
    // Reached when the release has no leading number, as with rolling distributions.
    if (env.osVersionNumbers.isEmpty())
        env.osVersionNumbers = versionNumbers(QSysInfo::kernelVersion());
    env.osVersionText = QSysInfo::prettyProductName() + QStringLiteral("; ") + QSysInfo::kernelType() + QLatin1Char(' ')
        + QSysInfo::kernelVersion();
    env.appVersion = nonEmpty(QCoreApplication::applicationVersion());
    // The version set on the application object wins; the built-in one serves when that is empty,
    // and if both are empty the field stays unset.
    if (!env.appVersion)
        env.appVersion = nonEmpty(QString::fromUtf8(BuildConfig::version));
    env.buildNumber = nonEmpty(QString::fromUtf8(BuildConfig::buildNumber));
    env.systemLanguage = firstPreferredLanguage();
    return env;
}
