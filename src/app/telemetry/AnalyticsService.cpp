/*
 * Turns typed calls into JSON records and hands them to a sink. The public log methods gather
 * their parameters and pass through logEvent, which adds the kind, name, time and current user id
 * before writing. User properties and user id changes are written as records of their own kinds.
 * The user id set by setUserID is the state that later events pick up, so it has to be set before
 * the events that should carry it. The shared instance is created on first use unless one was
 * installed before.
 */
#include "app/telemetry/AnalyticsService.h"

#include "common/Graphemes.h"

#include "app/telemetry/TelemetryUserId.h"
#include "common/JsonLinesTelemetrySink.h"

#include <QDateTime>
#include <QMutexLocker>

#include <mutex>

namespace {

// Guards the g_shared pointer only, not the calls made on the instance; the instance has its own
// mutex for the user id.
std::mutex g_sharedMutex;
std::unique_ptr<AnalyticsService> g_shared;

// UTC with milliseconds, so records sort by time whatever the local time zone or a daylight saving
// change.
QString recordTime()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

} // namespace

AnalyticsService::AnalyticsService(std::shared_ptr<TelemetrySink> sink, TelemetryEnvironment environment)
    : m_sink(std::move(sink))
    , m_environment(std::move(environment))
{
}

AnalyticsService& AnalyticsService::shared()
{
    const std::lock_guard lock(g_sharedMutex);
    if (!g_shared) {
        g_shared = std::make_unique<AnalyticsService>(
            std::make_shared<JsonLinesTelemetrySink>(
                JsonLinesTelemetrySink::defaultDirectory() + QStringLiteral("/analytics.jsonl")),
            TelemetryEnvironment::current());
    }
    return *g_shared;
}

void AnalyticsService::installShared(std::unique_ptr<AnalyticsService> instance)
{
    const std::lock_guard lock(g_sharedMutex);
    // The previous instance is destroyed here, so references obtained earlier from shared() must
    // not be used afterwards. After installing null, the next shared() builds the default instance
    // again.
    g_shared = std::move(instance);
}

QString AnalyticsService::firstCharacters(const QString& text, int count)
{
    return Graphemes::first(text, count);
}

void AnalyticsService::logEvent(AnalyticsEvent event, const std::optional<QJsonObject>& parameters)
{
    if (!m_isEnabled)
        return;
    QJsonObject record { { QStringLiteral("kind"), QStringLiteral("event") }, { QStringLiteral("name"), toRaw(event) },
        { QStringLiteral("time"), recordTime() } };
    // Without parameters the key is left out entirely, while an empty object is still written as
    // an empty object.
    if (parameters)
        record.insert(QStringLiteral("parameters"), *parameters);
    {
        // The lock covers just the copy of the user id and is released before the sink writes, so
        // a file append does not hold up setUserID. With no user id set, the record has no userId
        // key.
        QMutexLocker lock(&m_mutex);
        if (m_userId)
            record.insert(QStringLiteral("userId"), *m_userId);
    }
    m_sink->write(record);
}

void AnalyticsService::setUserProperty(const QString& name, const QString& value)
{
    // Does not look at m_isEnabled; setUserProperties checks it once for all the properties it
    // writes.
    m_sink->write({ { QStringLiteral("kind"), QStringLiteral("userProperty") }, { QStringLiteral("name"), name },
        { QStringLiteral("value"), value }, { QStringLiteral("time"), recordTime() } });
}

void AnalyticsService::setUserProperties()
{
    if (!m_isEnabled)
        return;
    // The property names are the ones the analytics store already knows, whatever the OS.
    setUserProperty(QStringLiteral("macos_version"), m_environment.osVersionNumbers);
    if (m_environment.appVersion)
        setUserProperty(QStringLiteral("app_version"), *m_environment.appVersion);
    setUserProperty(QStringLiteral("system_language"), m_environment.systemLanguage);
}

void AnalyticsService::logAppLaunch()
{
    // A parameter of the event in whole seconds, besides the record's own time in milliseconds
    // that logEvent adds.
    const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    logEvent(AnalyticsEvent::appLaunch, QJsonObject { { QStringLiteral("timestamp"), now } });
}

void AnalyticsService::logLogin(const QString& method)
{
    logAuthEvent(method, AnalyticsEvent::login);
}

void AnalyticsService::logSignUp(const QString& method)
{
    logAuthEvent(method, AnalyticsEvent::signUp);
}

void AnalyticsService::logAuthEvent(const QString& method, AnalyticsEvent event)
{
    logEvent(event, QJsonObject { { QStringLiteral("method"), method } });
}

void AnalyticsService::logLogout()
{
    logEvent(AnalyticsEvent::logout, std::nullopt);
}

void AnalyticsService::setUserID(const std::optional<QString>& uid)
{
    if (!m_isEnabled)
        return;
    // Stays empty without a uid, which makes later events omit the userId key.
    std::optional<QString> userId;
    if (uid)
        userId = TelemetryUserId::of(*uid);
    {
        QMutexLocker lock(&m_mutex);
        m_userId = userId;
    }
    // Signing out is recorded as an explicit null, so a reader of the records can tell where the
    // previous user's events end.
    m_sink->write({ { QStringLiteral("kind"), QStringLiteral("userId") },
        { QStringLiteral("userId"), userId ? QJsonValue(*userId) : QJsonValue(QJsonValue::Null) },
        { QStringLiteral("time"), recordTime() } });
}

void AnalyticsService::logToneChanged(const QString& oldTone, const QString& newTone)
{
    logEvent(AnalyticsEvent::toneChanged,
        QJsonObject { { QStringLiteral("old_tone"), oldTone }, { QStringLiteral("new_tone"), newTone } });
}

void AnalyticsService::logLanguageChanged(const QString& oldLanguage, const QString& newLanguage)
{
    logEvent(AnalyticsEvent::languageChanged,
        QJsonObject {
            { QStringLiteral("old_language"), oldLanguage }, { QStringLiteral("new_language"), newLanguage } });
}

void AnalyticsService::logDoubleTap(const QString& triggerKey)
{
    logEvent(AnalyticsEvent::doubleTapDetected, QJsonObject { { QStringLiteral("trigger_key"), triggerKey } });
}

void AnalyticsService::logReplyGenerated(const QString& tone, bool success, const QString& outputLanguage)
{
    logEvent(AnalyticsEvent::replyGenerated,
        QJsonObject { { QStringLiteral("tone"), tone },
            { QStringLiteral("trigger_method"), QStringLiteral("double_tap") }, { QStringLiteral("success"), success },
            { QStringLiteral("output_language"), outputLanguage } });
}

void AnalyticsService::logFeedbackSubmitted(const std::optional<QString>& feedbackType)
{
    // Passed on even when no type is given, so such a record holds an empty parameters object,
    // unlike logLogout, whose record has none.
    QJsonObject parameters;
    if (feedbackType)
        parameters.insert(QStringLiteral("feedback_type"), *feedbackType);
    logEvent(AnalyticsEvent::feedbackSubmitted, parameters);
}

void AnalyticsService::logError(
    const QString& type, const std::optional<QString>& message, const std::optional<QString>& context)
{
    QJsonObject parameters { { QStringLiteral("error_type"), type } };
    // Counted in grapheme clusters, so an emoji built from several code points counts as one and
    // is never split; the text kept may thus have a size() above 100. The context below is stored
    // at full length.
    if (message)
        parameters.insert(QStringLiteral("error_message"), firstCharacters(*message, 100));
    if (context)
        parameters.insert(QStringLiteral("error_context"), *context);
    logEvent(AnalyticsEvent::errorOccurred, parameters);
}
