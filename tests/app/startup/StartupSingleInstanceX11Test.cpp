// The real quibly binary on the X display: a second launch brings the first one's window back
// and exits, and the start-at-login entry is written on the first start only.
#include "support/GenerousLimits.h"
#include "support/TestUtils.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// With the variable unset the path becomes "/src/quibly", and the existence check in SetUp stops
// the test before anything is launched.
QString quiblyBinary()
{
    return qEnvironmentVariable("QUIBLY_TEST_BINARY_DIR") + QStringLiteral("/src/quibly");
}

// xdotool's answer, trimmed; empty when it found nothing.
QString xdotool(const QStringList& arguments)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    // Waits at most five seconds. A tool that is not installed also gives empty text, so callers
    // cannot tell that from a window that was not found.
    tool.waitForFinished(5000);
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

// Runs one quibly process for as long as the object lives and gathers what it prints. The output
// grows in the readyRead handler, so it advances only while events are processed, as in the
// polling waits of the tests.
class Instance final {
public:
    explicit Instance(const QProcessEnvironment& environment)
    {
        m_process.setProcessEnvironment(environment);
        // Standard output and standard error go into one text, so a test need not know which of
        // them a line was written to.
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(
            &m_process, &QProcess::readyRead, [this] { m_output += QString::fromUtf8(m_process.readAll()); });
        m_process.start(quiblyBinary(), {});
    }
    ~Instance()
    {
        // Asks politely first and kills after five seconds, so no process outlives its test and
        // keeps using the temporary folders. The last wait lets QProcess see the end before it is
        // destroyed.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000))
                m_process.kill();
            m_process.waitForFinished(2000);
        }
    }
    // The readyRead handler holds this, so the object must stay where it was built.
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    // Matches the text anywhere in the output, but only directly after the "Quibly: " prefix.
    bool logged(const QString& line) const { return m_output.contains(QStringLiteral("Quibly: ") + line); }
    const QString& output() const { return m_output; }
    QProcess& process() { return m_process; }
    // Gives the window ids one per line, or empty text while the window is hidden or minimized.
    // The process id keeps out windows of another instance, and the anchored name keeps out other
    // titles.
    QString visibleWindow()
    {
        return xdotool({ QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
            QString::number(m_process.processId()), QStringLiteral("--name"), QStringLiteral("^Quibly$") });
    }

private:
    QProcess m_process;
    QString m_output;
};

class StartupSingleInstanceX11Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QFile::exists(quiblyBinary())) << quiblyBinary().toStdString();
        environment = QProcessEnvironment::systemEnvironment();
        // Points the four folders into the temporary home, so neither the user's own settings nor
        // a quibly already running there takes part. The variable's name doubles as the folder
        // name, which is why autostartEntry() looks under XDG_CONFIG_HOME.
        for (const char* name : { "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR" }) {
            const QString path = home.filePath(QString::fromLatin1(name));
            QDir().mkpath(path);
            // The XDG rules ask for a runtime folder that its owner alone can access; mkpath()
            // would leave the rights to the umask.
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            environment.insert(QString::fromLatin1(name), path);
        }
        // A key set in the developer's shell must not change what the launched program does.
        environment.remove(QStringLiteral("QUIBLY_GEMINI_API_KEY"));
        // xdotool sees X11 windows only, so a Wayland session must not win the choice of platform.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    }

    QString autostartEntry() const { return home.filePath(QStringLiteral("XDG_CONFIG_HOME/autostart/quibly.desktop")); }

    QTemporaryDir home;
    QProcessEnvironment environment;
};

const QString launched = QStringLiteral("📱 applicationDidFinishLaunching");

TEST_F(StartupSingleInstanceX11Test, SecondLaunchRaisesTheFirstAndExits)
{
    Instance first(environment);
    ASSERT_TRUE(TestUtils::waitUntil([&] { return first.logged(launched); }, GenerousLimits::timeoutMs))
        << first.output().toStdString();
    // The log line does not prove that the window is already mapped, so the window is awaited on
    // its own.
    ASSERT_TRUE(TestUtils::waitUntil([&] { return !first.visibleWindow().isEmpty(); }, GenerousLimits::timeoutMs));
    EXPECT_TRUE(first.logged(QStringLiteral("🚀 QuiblyApp init() 完了")));
    EXPECT_TRUE(TestUtils::waitUntil([&] { return QFile::exists(autostartEntry()); }));
    // The permission checks that only log wait for the window, and still come.
    EXPECT_TRUE(TestUtils::waitUntil([&] {
        return first.output().contains(QStringLiteral("アクセシビリティ権限: "))
            && first.output().contains(QStringLiteral("通知権限"));
    })) << first.output().toStdString();

    // Asked again while the window still shows: on a busy machine the window manager may take the
    // first request before it manages the new window, and drop it.
    ASSERT_TRUE(TestUtils::waitUntil(
        [&] {
            const QString visible = first.visibleWindow();
            if (visible.isEmpty())
                return true;
            // xdotool may list several ids; the first is enough. The check for empty text above
            // makes sure there is one.
            xdotool({ QStringLiteral("windowminimize"), visible.split(QLatin1Char('\n')).constFirst() });
            TestUtils::pause(200);
            return first.visibleWindow().isEmpty();
        },
        GenerousLimits::timeoutMs));

    // Gets the same environment, and so the same folders, as the first instance, which is still
    // running.
    Instance second(environment);
    ASSERT_TRUE(TestUtils::waitUntil(
        [&] { return second.process().state() == QProcess::NotRunning; }, GenerousLimits::timeoutMs));
    EXPECT_EQ(second.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.process().exitCode(), 0);
    // The second process has to leave before start-up begins, not run through it and then quit.
    EXPECT_FALSE(second.logged(QStringLiteral("🚀 QuiblyApp init() 開始")));

    EXPECT_TRUE(
        TestUtils::waitUntil([&] { return first.logged(QStringLiteral("📱 Dockアイコンがクリックされました")); }));
    EXPECT_TRUE(TestUtils::waitUntil([&] { return !first.visibleWindow().isEmpty(); }, GenerousLimits::timeoutMs));
    EXPECT_EQ(first.process().state(), QProcess::Running);
}

TEST_F(StartupSingleInstanceX11Test, StartAtLoginIsSwitchedOnByTheFirstStartOnly)
{
    {
        // The inner block ends this process before the entry is removed; otherwise the later
        // launch would meet a running instance and exit instead of starting up.
        Instance first(environment);
        ASSERT_TRUE(TestUtils::waitUntil([&] { return first.logged(launched); }, GenerousLimits::timeoutMs))
            << first.output().toStdString();
        EXPECT_TRUE(TestUtils::waitUntil(
            [&] { return first.logged(QStringLiteral("✅ ログイン時に自動起動をデフォルトで有効化しました")); }));
        ASSERT_TRUE(QFile::exists(autostartEntry()));
    }
    ASSERT_TRUE(QFile::remove(autostartEntry())); // switched off by the user

    Instance later(environment);
    ASSERT_TRUE(TestUtils::waitUntil([&] { return later.logged(launched); }, GenerousLimits::timeoutMs))
        << later.output().toStdString();
    // There is no event to wait for when something must not happen, so a late write gets 300 ms to
    // show. qWait() keeps processing events, so output is still collected meanwhile.
    QTest::qWait(300);
    EXPECT_FALSE(later.logged(QStringLiteral("✅ ログイン時に自動起動をデフォルトで有効化しました")));
    EXPECT_FALSE(QFile::exists(autostartEntry()));
}

// A data folder that cannot be made (a file is in its place): the launch says why and ends.
TEST_F(StartupSingleInstanceX11Test, UnopenableBackendEndsTheLaunch)
{
    const QString blocked = home.filePath(QStringLiteral("not-a-folder"));
    QFile file(blocked);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // Replaces the folder that SetUp had entered. Making a directory below a plain file fails,
    // whatever rights the user has.
    environment.insert(QStringLiteral("XDG_DATA_HOME"), blocked);

    Instance broken(environment);
    ASSERT_TRUE(TestUtils::waitUntil(
        [&] { return broken.process().state() == QProcess::NotRunning; }, GenerousLimits::timeoutMs));
    EXPECT_EQ(broken.process().exitCode(), 1) << broken.output().toStdString();
    EXPECT_TRUE(broken.output().contains(QStringLiteral("| Context: 起動"))) << broken.output().toStdString();
}

} // namespace
