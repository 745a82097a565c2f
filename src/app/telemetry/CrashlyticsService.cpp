/*
 * Keeps the context of a crash, custom keys and the user id, and records errors the program
 * survives. Every change to that context is stored under the mutex, written to the sink and then
 * copied into the crash file header, so that the header is ready before a fatal signal arrives.
 * recordError puts the same context into each error record and also prints a console line. Actions
 * go to the CrashReporter log and not to the sink.
 */
#include "app/telemetry/CrashlyticsService.h"

#include "app/telemetry/TelemetryUserId.h"
#include "common/AppLog.h"
#include "common/CrashReporter.h"
#include "common/JsonLinesTelemetrySink.h"
#include "common/QuiblyError.h"

#include <QDateTime>
#include <QJsonObject>
#include <QMutexLocker>

#include <cstdlib>
#include <cxxabi.h>
#include <mutex>
#include <typeinfo>

namespace {

std::mutex g_sharedMutex;
std::unique_ptr<CrashlyticsService> g_shared;

QString typeName(const std::exception& error)
{
    // std::exception is polymorphic, so typeid gives the type that was thrown, not the base type
    // of the reference.
    const char* mangled = typeid(error).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    const QString name = QString::fromUtf8(status == 0 && demangled ? demangled : mangled);
    // __cxa_demangle allocates its result with malloc, so it is released with free, after the
    // QString has copied it. On failure the pointer is null, which free accepts.
    std::free(demangled);
    return name;
}

} // namespace

CrashlyticsService::CrashlyticsService(std::shared_ptr<TelemetrySink> sink, TelemetryEnvironment environment)
    : m_sink(std::move(sink))
    , m_environment(std::move(environment))
{
}

CrashlyticsService& CrashlyticsService::shared()
{
    const std::lock_guard lock(g_sharedMutex);
    if (!g_shared) {
        g_shared = std::make_unique<CrashlyticsService>(
            std::make_shared<JsonLinesTelemetrySink>(
                JsonLinesTelemetrySink::defaultDirectory() + QStringLiteral("/crash-reports.jsonl")),
            TelemetryEnvironment::current());
        // Runs only when the default instance is created here; with an instance put in by
        // installShared, this branch is skipped and no handler is installed.
        CrashReporter::installFatalSignalHandler(CrashReporter::defaultCrashFilePath());
    }
    return *g_shared;
}

void CrashlyticsService::installShared(std::unique_ptr<CrashlyticsService> instance)
{
    const std::lock_guard lock(g_sharedMutex);
    g_shared = std::move(instance);
}

void CrashlyticsService::setCustomValue(const QString& key, const QString& value)
{
    {
        // The scope ends the lock before updateCrashFileHeader, which takes the same non-recursive
        // mutex and would otherwise deadlock.
        QMutexLocker lock(&m_mutex);
        m_customKeys.insert(key, value);
    }
    m_sink->write({ { QStringLiteral("kind"), QStringLiteral("customKey") }, { QStringLiteral("key"), key },
        { QStringLiteral("value"), value },
        { QStringLiteral("time"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs) } });
    updateCrashFileHeader();
}

void CrashlyticsService::updateCrashFileHeader()
{
    // Rebuilt in full each time, one "key: value" line per custom key in the map's key order, then
    // the user id. With app_version 1.2 and no user, it reads "app_version: 1.2" followed by
    // "user_id: " with nothing behind it.
    QByteArray header;
    {
        QMutexLocker lock(&m_mutex);
        for (auto it = m_customKeys.cbegin(); it != m_customKeys.cend(); ++it)
            header += it.key().toUtf8() + ": " + it.value().toUtf8() + '\n';
        header += "user_id: " + m_userId.toUtf8() + '\n';
    }
    CrashReporter::setCrashFileHeader(header);
}

void CrashlyticsService::setupCustomKeys()
{
    if (!m_isEnabled)
        return;
    setCustomValue(QStringLiteral("os_version"), m_environment.osVersionText);
    if (m_environment.appVersion)
        setCustomValue(QStringLiteral("app_version"), *m_environment.appVersion);
    // An absent version or build number leaves its key out instead of storing an empty value.
    if (m_environment.buildNumber)
        setCustomValue(QStringLiteral("build_number"), *m_environment.buildNumber);
    setCustomValue(QStringLiteral("system_language"), m_environment.systemLanguage);
}

void CrashlyticsService::recordError(const std::exception& error, const std::optional<QString>& context)
{
    if (!m_isEnabled)
        return;
    // Logged only when a context was given; the record and the console line use "none" in its
    // place.
    if (context)
        CrashReporter::log(QStringLiteral("⚠️ Error context: ") + *context);
    const QString usedContext = context.value_or(QStringLiteral("none"));

    // The cast works on the object's real type, so a QuiblyError passed as a plain std::exception
    // still yields its domain, code and localized description.
    const auto* quiblyError = dynamic_cast<const QuiblyError*>(&error);
    const QString description = quiblyError ? quiblyError->localizedDescription() : QString::fromUtf8(error.what());
    QJsonObject record { { QStringLiteral("kind"), QStringLiteral("nonFatalError") },
        { QStringLiteral("domain"), quiblyError ? quiblyError->domain() : typeName(error) },
        { QStringLiteral("code"), quiblyError ? quiblyError->code() : 0 },
        { QStringLiteral("description"), description }, { QStringLiteral("context"), usedContext },
        { QStringLiteral("time"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs) } };
    {
        // User id and keys are read under one lock, so the record holds a consistent pair even if
        // another thread changes them meanwhile.
        QMutexLocker lock(&m_mutex);
        record.insert(QStringLiteral("userId"), m_userId);
        QJsonObject keys;
        for (auto it = m_customKeys.cbegin(); it != m_customKeys.cend(); ++it)
            keys.insert(it.key(), it.value());
        record.insert(QStringLiteral("customKeys"), keys);
    }
    m_sink->write(record);

    // Built by concatenation: the description is data and may hold percent signs.
    consoleLog(QStringLiteral("🔥 ") + QString::fromUtf8(CrashReporter::name) + QStringLiteral(" Error: ") + description
        + QStringLiteral(" | Context: ") + usedContext);
}

void CrashlyticsService::logAction(const QString& action, const std::optional<QString>& details)
{
    if (!m_isEnabled)
        return;
    QString line = QStringLiteral("🔸 Action: ") + action;
    if (details)
        line += QStringLiteral(" | ") + *details;
    CrashReporter::log(line);
}

void CrashlyticsService::setUserID(const std::optional<QString>& uid)
{
    if (!m_isEnabled)
        return;
    // Without a uid this is empty text, so here the userId field is present but empty, where
    // AnalyticsService writes null.
    const QString userId = uid ? TelemetryUserId::of(*uid) : QString();
    {
        QMutexLocker lock(&m_mutex);
        m_userId = userId;
    }
    m_sink->write({ { QStringLiteral("kind"), QStringLiteral("userId") }, { QStringLiteral("userId"), userId },
        { QStringLiteral("time"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs) } });
    // Needed on sign-out as well, or a later crash would still be filed under the previous user's
    // id.
    updateCrashFileHeader();
}

QString CrashlyticsService::userId() const
{
    QMutexLocker lock(&m_mutex);
    return m_userId;
}

QMap<QString, QString> CrashlyticsService::customKeys() const
{
    QMutexLocker lock(&m_mutex);
    return m_customKeys;
}
