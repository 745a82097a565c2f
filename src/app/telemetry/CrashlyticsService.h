#pragma once

#include "app/telemetry/TelemetryEnvironment.h"

#include <QMap>
#include <QMutex>
#include <QString>

#include <exception>
#include <memory>
#include <optional>

class TelemetrySink;

// Crash-report custom keys, the telemetry user id, non-fatal error records (to a sink) and
// action breadcrumbs (to the crash reporter's breadcrumb log). Never fails towards its
// callers, never throws.
// On Linux: local crash and breadcrumb records in the telemetry folder; nothing is sent (README, Glossary).
class CrashlyticsService final {
public:
    CrashlyticsService(std::shared_ptr<TelemetrySink> sink, TelemetryEnvironment environment);

    // Created on first use: writes error records to crash-reports.jsonl in the telemetry
    // folder and installs the fatal-signal handler.
    static CrashlyticsService& shared();
    // Tests put a fresh instance (usually on a recording sink) in place of the shared one.
    static void installShared(std::unique_ptr<CrashlyticsService> instance);

    bool isEnabled() const { return m_isEnabled; }

    void setupCustomKeys();
    // A QuiblyError is recorded with its domain and code; any other exception with its type
    // name as the domain and code 0.
    void recordError(const std::exception& error, const std::optional<QString>& context = std::nullopt);
    void logAction(const QString& action, const std::optional<QString>& details = std::nullopt);
    // With a uid: the telemetry user id of that uid, never the uid. Without: the empty text.
    void setUserID(const std::optional<QString>& uid);

    QString userId() const;
    QMap<QString, QString> customKeys() const;

private:
    void setCustomValue(const QString& key, const QString& value);
    void updateCrashFileHeader();

    std::shared_ptr<TelemetrySink> m_sink;
    TelemetryEnvironment m_environment;
    bool m_isEnabled = true;
    mutable QMutex m_mutex;
    QMap<QString, QString> m_customKeys;
    QString m_userId;
};
