/*
 * Builds both telemetry services over in-memory sinks, installs them as the shared instances and
 * reads the sinks back as JSON records. The capture keeps a pointer to each sink it hands to a
 * service, so a query sees what has been written by the time it is called. Construct it before the
 * code under test runs and query it before it goes out of scope, since the destructor uninstalls
 * both services.
 */
#pragma once

#include "app/telemetry/AnalyticsService.h"
#include "app/telemetry/CrashlyticsService.h"
#include "app/telemetry/TelemetryEnvironment.h"
#include "support/TelemetryRecordingSink.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QStringList>

#include <memory>

// Puts analytics and crash reporting on recording sinks while it lives and keeps what they
// record.
class TelemetryCapture final {
public:
    TelemetryCapture()
    {
        AnalyticsService::installShared(std::make_unique<AnalyticsService>(analytics, environment()));
        CrashlyticsService::installShared(std::make_unique<CrashlyticsService>(crashes, environment()));
    }
    ~TelemetryCapture()
    {
        AnalyticsService::installShared(nullptr);
        CrashlyticsService::installShared(nullptr);
    }
    // A copy's destructor would uninstall the shared services while the first capture was still in
    // use.
    TelemetryCapture(const TelemetryCapture&) = delete;
    TelemetryCapture& operator=(const TelemetryCapture&) = delete;

    // The analytics events by name, in order.
    QStringList eventNames() const
    {
        QStringList names;
        for (const QJsonObject& record : analytics->records) {
            const QString name = record.value(QStringLiteral("name")).toString();
            if (!name.isEmpty())
                names.append(name);
        }
        return names;
    }

    // Every analytics event record with this name, in order.
    QList<QJsonObject> events(const QString& name) const
    {
        QList<QJsonObject> found;
        // Filters by kind first, so a record of another kind with the same name is left out;
        // eventNames() and lastEvent() go by name alone.
        for (const QJsonObject& record : analytics->ofKind(QStringLiteral("event"))) {
            if (record.value(QStringLiteral("name")).toString() == name)
                found.append(record);
        }
        return found;
    }

    // The parameters of the last event with this name (empty when there was none).
    QJsonObject lastEvent(const QString& name) const
    {
        for (auto it = analytics->records.crbegin(); it != analytics->records.crend(); ++it) {
            if (it->value(QStringLiteral("name")).toString() == name)
                return it->value(QStringLiteral("parameters")).toObject();
        }
        // An event recorded without parameters gives the same empty object; events() tells the two
        // cases apart.
        return {};
    }

    QString lastAnalyticsUserId() const { return lastUserId(*analytics).toString(); }
    // True only when the latest userId record holds a JSON null. With no such record the value is
    // Undefined, for which isNull() is false, so "never set" does not count as cleared.
    bool analyticsUserIdCleared() const { return lastUserId(*analytics).isNull(); }
    QString lastCrashUserId() const { return lastUserId(*crashes).toString(); }
    QList<QJsonObject> crashRecords() const { return crashes->ofKind(QStringLiteral("nonFatalError")); }

    // Everything recorded, for checks that a text appears nowhere.
    QString allText() const
    {
        QString text;
        // Analytics records all come before crash records, whatever order they were made in. JSON
        // escapes quotes and backslashes, so a text holding them appears here in its escaped form.
        for (const auto* sink : { analytics.get(), crashes.get() }) {
            for (const QJsonObject& record : sink->records)
                text += QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact));
        }
        return text;
    }

    std::shared_ptr<TelemetryRecordingSink> analytics = std::make_shared<TelemetryRecordingSink>();
    std::shared_ptr<TelemetryRecordingSink> crashes = std::make_shared<TelemetryRecordingSink>();

private:
    static TelemetryEnvironment environment()
    {
        return { QStringLiteral("12.0.0"), QStringLiteral("Debian GNU/Linux 12 (bookworm)"), QStringLiteral("1.0.0"),
            QStringLiteral("1"), QStringLiteral("ja-JP") };
    }

    static QJsonValue lastUserId(const TelemetryRecordingSink& sink)
    {
        const auto records = sink.ofKind(QStringLiteral("userId"));
        return records.isEmpty() ? QJsonValue(QJsonValue::Undefined) : records.last().value(QStringLiteral("userId"));
    }
};
