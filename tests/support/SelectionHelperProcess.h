#pragma once

#include "support/TestUtils.h"

#include <QProcess>
#include <QProcessEnvironment>

// The selection helper (tests/support/selection_helper) with options, started off the
// accessibility bus so that only PRIMARY or the copy shortcut can reach its selection.
// `resourceName` becomes its WM_CLASS instance (to pose as a terminal emulator).
class SelectionHelperProcess {
public:
    SelectionHelperProcess(
        const QString& text, const QString& selected, const QString& options, const QString& resourceName = QString())
    {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.remove(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"));
        env.insert(QStringLiteral("QT_ACCESSIBILITY"), QStringLiteral("0"));
        env.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
        if (!resourceName.isEmpty())
            env.insert(QStringLiteral("RESOURCE_NAME"), resourceName);
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(SELECTION_HELPER), { text, selected, options });
    }
    ~SelectionHelperProcess()
    {
        m_process.kill();
        m_process.waitForFinished(2000);
    }
    SelectionHelperProcess(const SelectionHelperProcess&) = delete;
    SelectionHelperProcess& operator=(const SelectionHelperProcess&) = delete;

    bool waitReady()
    {
        // Generous: a helper that encodes a large image first takes more than 30 s to start
        // when it shares one core with other work.
        return TestUtils::waitUntil([this] { return output().contains("ready"); }, 4 * TestUtils::generousWaitMs);
    }
    // Generous too: a line that comes ends the wait at once.
    bool waitFor(const QByteArray& line, int timeoutMs = 30000)
    {
        return TestUtils::waitUntil([&] { return output().contains(line); }, timeoutMs);
    }
    qint64 processId() const { return m_process.processId(); }
    QByteArray output()
    {
        m_output += m_process.readAllStandardOutput();
        return m_output;
    }

private:
    QProcess m_process;
    QByteArray m_output;
};
