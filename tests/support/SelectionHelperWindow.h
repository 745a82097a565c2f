#pragma once

#include "support/TestUtils.h"

#include <QProcess>
#include <QProcessEnvironment>

// The selection helper application of the desktop tests (tests/support/selection_helper): a
// window with a line edit showing `text` with `selected` selected. Started on the X display;
// with `accessible` false it stays off the accessibility bus, so only the copy shortcut can get
// its selection. `options`: the helper's comma-separated options (for example "primary").
class SelectionHelperWindow {
public:
    SelectionHelperWindow(const QString& program, const QString& text, const QString& selected, bool accessible,
        const QString& options = {})
    {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        if (!accessible) {
            env.remove(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"));
            env.insert(QStringLiteral("QT_ACCESSIBILITY"), QStringLiteral("0"));
            env.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
        }
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(program, { text, selected, options });
    }
    virtual ~SelectionHelperWindow()
    {
        m_process.kill();
        m_process.waitForFinished(2000);
    }
    SelectionHelperWindow(const SelectionHelperWindow&) = delete;
    SelectionHelperWindow& operator=(const SelectionHelperWindow&) = delete;

    // True once the helper says its window is shown with the line edit focused.
    bool waitReady(int timeoutMs = TestUtils::generousWaitMs)
    {
        return TestUtils::waitUntil(
            [this] {
                m_output += m_process.readAllStandardOutput();
                return m_output.contains("ready");
            },
            timeoutMs);
    }

private:
    QProcess m_process;
    QByteArray m_output;
};
