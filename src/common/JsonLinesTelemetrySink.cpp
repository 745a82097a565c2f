#include "common/JsonLinesTelemetrySink.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMutexLocker>
#include <QStandardPaths>

JsonLinesTelemetrySink::JsonLinesTelemetrySink(QString filePath)
    : m_filePath(std::move(filePath))
{
}

QString JsonLinesTelemetrySink::defaultDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/Quibly/telemetry");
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
    return true;
}

void JsonLinesTelemetrySink::write(const QJsonObject& record)
{
    QByteArray line = QJsonDocument(record).toJson(QJsonDocument::Compact);
    line.append('\n');
    QMutexLocker lock(&m_mutex);
    if (ensureOpen())
        m_file.write(line);
}
