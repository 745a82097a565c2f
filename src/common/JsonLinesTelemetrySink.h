#pragma once

#include "common/TelemetrySink.h"

#include <QFile>
#include <QMutex>
#include <QString>

// Appends each record as one compact JSON line to a file (created 0600 on first write).
// One write call per line, so a line is never interleaved with another writer's line.
class JsonLinesTelemetrySink final : public TelemetrySink {
public:
    explicit JsonLinesTelemetrySink(QString filePath);

    // $XDG_DATA_HOME/Quibly/telemetry
    static QString defaultDirectory();

    QString filePath() const { return m_filePath; }
    void write(const QJsonObject& record) override;

private:
    bool ensureOpen();

    QString m_filePath;
    QMutex m_mutex;
    QFile m_file;
    bool m_failed = false;
};
