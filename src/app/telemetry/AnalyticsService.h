#pragma once

#include "app/telemetry/AnalyticsEvent.h"
#include "app/telemetry/TelemetryEnvironment.h"

#include <QJsonObject>
#include <QMutex>
#include <QString>

#include <memory>
#include <optional>

class TelemetrySink;

// Named analytics events with small dictionaries (string values, and a Boolean "success"),
// user properties and the telemetry user id, handed to a local sink as records. Never fails
// towards its callers, never throws, never waits beyond a small file append.
// On Linux: local analytics records in the telemetry folder; nothing is sent (README, Glossary).
class AnalyticsService final {
public:
    AnalyticsService(std::shared_ptr<TelemetrySink> sink, TelemetryEnvironment environment);

    // Writes to analytics.jsonl in the telemetry folder.
    static AnalyticsService& shared();
    // Tests put a fresh instance (usually on a recording sink) in place of the shared one.
    static void installShared(std::unique_ptr<AnalyticsService> instance);

    bool isEnabled() const { return m_isEnabled; }

    void setUserProperties();
    void logAppLaunch();
    void logLogin(const QString& method);
    void logSignUp(const QString& method);
    void logAuthEvent(const QString& method, AnalyticsEvent event);
    void logLogout();
    // With a uid: the telemetry user id of that uid, never the uid. Without: cleared.
    void setUserID(const std::optional<QString>& uid);
    void logToneChanged(const QString& oldTone, const QString& newTone);
    void logLanguageChanged(const QString& oldLanguage, const QString& newLanguage);
    void logDoubleTap(const QString& triggerKey);
    void logReplyGenerated(const QString& tone, bool success, const QString& outputLanguage);
    void logFeedbackSubmitted(const std::optional<QString>& feedbackType);
    // The message is cut to its first 100 user-perceived characters.
    void logError(const QString& type, const std::optional<QString>& message = std::nullopt,
        const std::optional<QString>& context = std::nullopt);

    // The first `count` grapheme clusters of `text`.
    static QString firstCharacters(const QString& text, int count);

private:
    // No dictionary at all is not the same as an empty one.
    void logEvent(AnalyticsEvent event, const std::optional<QJsonObject>& parameters);
    void setUserProperty(const QString& name, const QString& value);

    std::shared_ptr<TelemetrySink> m_sink;
    TelemetryEnvironment m_environment;
    bool m_isEnabled = true;
    mutable QMutex m_mutex;
    std::optional<QString> m_userId;
};
