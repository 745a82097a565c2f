#pragma once

#include "common/TelemetrySink.h"

#include <QJsonObject>
#include <QList>
#include <QString>

// Keeps every record in memory so a test can look at exactly what would have been stored.
class TelemetryRecordingSink final : public TelemetrySink {
public:
    void write(const QJsonObject& record) override { records.append(record); }

    QList<QJsonObject> ofKind(const QString& kind) const
    {
        QList<QJsonObject> found;
        for (const QJsonObject& record : records) {
            if (record.value(QStringLiteral("kind")).toString() == kind)
                found.append(record);
        }
        return found;
    }

    QJsonObject last() const { return records.isEmpty() ? QJsonObject() : records.last(); }

    QList<QJsonObject> records;
};
