/*
 * Appends JSON records to a size-limited log file that is opened on the first write. Each write
 * holds the mutex across opening, rotating and appending, so ensureOpen() and rotate() rely on
 * their caller having locked it. The size is tracked in m_size rather than asked of the file for
 * every line.
 */
#include "common/JsonLinesTelemetrySink.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMutexLocker>
#include <QStandardPaths>

JsonLinesTelemetrySink::JsonLinesTelemetrySink(QString filePath, qint64 maxBytes, int keptFiles)
    : m_filePath(std::move(filePath))
    , m_maxBytes(maxBytes)
    , m_keptFiles(keptFiles)
{
}

QString JsonLinesTelemetrySink::defaultDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Quibly/telemetry");
}

bool JsonLinesTelemetrySink::ensureOpen()
{
    if (m_file.isOpen())
        return true;
    // Telemetry must never take the app down or spam the console: one failed open and the
    // sink stays quiet for the rest of the run.
    if (m_failed)
        return false;
    QDir().mkpath(QFileInfo(m_filePath).absolutePath());
    m_file.setFileName(m_filePath);
    const bool existed = m_file.exists();
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        m_failed = true;
        return false;
    }
    if (!existed)
        m_file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Starts from what earlier runs left in the file, so the limit covers them too; after a
    // rotation this resets the count.
    m_size = m_file.size();
    return true;
}

void JsonLinesTelemetrySink::rotate()
{
    m_file.close();
    const auto numbered = [this](int n) { return m_filePath + QLatin1Char('.') + QString::number(n); };
    // QFile::rename() does not overwrite, so the oldest file goes first and the others move up
    // from the highest number down. With two kept files: ".2" is deleted, ".1" becomes ".2", the
    // current file ".1".
    QFile::remove(numbered(m_keptFiles));
    for (int n = m_keptFiles - 1; n >= 1; --n)
        QFile::rename(numbered(n), numbered(n + 1));
    if (m_keptFiles > 0)
        QFile::rename(m_filePath, numbered(1));
    else
        QFile::remove(m_filePath);
}

void JsonLinesTelemetrySink::write(const QJsonObject& record)
{
    QByteArray line = QJsonDocument(record).toJson(QJsonDocument::Compact);
    line.append('\n');
    QMutexLocker lock(&m_mutex);
    if (!ensureOpen())
        return;
    // With a limit of 1000, a 100-byte line after 950 bytes rotates first. An empty file takes a
    // line of any length, as rotating would gain nothing.
    if (m_size > 0 && m_size + line.size() > m_maxBytes) {
        rotate();
        if (!ensureOpen())
            return;
    }
    const qint64 written = m_file.write(line);
    if (written > 0)
        m_size += written;
}
