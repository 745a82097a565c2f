#include "platform/AtspiSelectionReader.h"
#include "support/TestUtils.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace {

// Starts the helper window and waits until it is active with its line edit focused.
class HelperWindow {
public:
    HelperWindow(const QString& text, const QString& selected, bool accessible)
    {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        if (!accessible) {
            // No way onto the accessibility bus: the copy fallback must carry the request.
            env.remove(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"));
            env.insert(QStringLiteral("QT_ACCESSIBILITY"), QStringLiteral("0"));
            env.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
        }
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(SELECTION_HELPER), {text, selected});
    }
    ~HelperWindow()
    {
        m_process.kill();
        m_process.waitForFinished(2000);
    }
    bool waitReady()
    {
        return TestUtils::waitUntil(
            [this] {
                m_output += m_process.readAllStandardOutput();
                return m_output.contains("ready");
            },
            10000);
    }

private:
    QProcess m_process;
    QByteArray m_output;
};

TEST(SelectionCaptureX11, ReadsTheSelectionOverAtspi)
{
    HelperWindow helper(QStringLiteral("Hello  selected words  world"), QStringLiteral("  selected words  "), true);
    ASSERT_TRUE(helper.waitReady());
    AtspiSelectionReader reader;
    std::optional<QString> text;
    // The helper registers on the accessibility bus a moment after it shows.
    TestUtils::waitUntil([&] {
        text = TestUtils::await(reader.readSelectedText());
        return text.has_value();
    }, 5000);
    EXPECT_EQ(text, QStringLiteral("  selected words  "));
}

} // namespace
