#pragma once

#include "common/TelemetrySink.h"

#include <QFile>
#include <QMutex>
#include <QString>

// Appends each record as one compact JSON line to a file (created 0600 on first write).
// One write call per line, so a line is never interleaved with another writer's line.
//
// The file never grows past maxBytes: a line that would take it further first moves it to
// "<file>.1" (an older "<file>.1" to "<file>.2", and so on), keeping `keptFiles` old files;
// the oldest is deleted. A single line longer than maxBytes still gets a file of its own.
class JsonLinesTelemetrySink final : public TelemetrySink {
public:
    static constexpr qint64 defaultMaxBytes = 1024 * 1024;
    static constexpr int defaultKeptFiles = 2;

    explicit JsonLinesTelemetrySink(
        QString filePath, qint64 maxBytes = defaultMaxBytes, int keptFiles = defaultKeptFiles);

    // $XDG_DATA_HOME/Quibly/telemetry
    static QString defaultDirectory();

    QString filePath() const { return m_filePath; }
    void write(const QJsonObject& record) override;

private:
    bool ensureOpen();
    void rotate();

    QString m_filePath;
    qint64 m_maxBytes;
    int m_keptFiles;
    qint64 m_size = 0;
    QMutex m_mutex;
    QFile m_file;
    bool m_failed = false;
};
