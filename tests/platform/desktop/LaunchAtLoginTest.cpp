/*
 * Checks how a login autostart entry is written, removed and judged enabled, with fixture tests
 * working in a temporary folder instead of the user's own. The Exec value is tested from two
 * sides: as exact file text, and by decoding execValue's result as a launcher would and comparing
 * it with the path that went in.
 */
#include "platform/desktop/LaunchAtLoginAutostart.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// What a launcher does with an Exec value of one quoted argument, in the freedesktop.org
// Desktop Entry order: string escapes first, then "%%", then the quoting.
QString decodeSingleArgument(const QString& exec)
{
    QString unescaped;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept as it is. A quote in the
        // path arrives as \\" here: this loop makes it \", and the second loop makes that a plain
        // quote.
        if (exec[i] == QLatin1Char('\\') && i + 1 < exec.size()) {
            const QChar next = exec[++i];
            unescaped += next == QLatin1Char('n') ? QChar(QLatin1Char('\n'))
                : next == QLatin1Char('t')        ? QChar(QLatin1Char('\t'))
                : next == QLatin1Char('r')        ? QChar(QLatin1Char('\r'))
                : next == QLatin1Char('s')        ? QChar(QLatin1Char(' '))
                : next == QLatin1Char('\\')       ? QChar(QLatin1Char('\\'))
                                                  : QChar(QLatin1Char('?')); // not a valid escape
            continue;
        }
        unescaped += exec[i];
    }
    unescaped.replace(QStringLiteral("%%"), QStringLiteral("%"));
    // A single quote character satisfies both startsWith and endsWith, so only the length check
    // rejects it.
    if (!unescaped.startsWith(QLatin1Char('"')) || !unescaped.endsWith(QLatin1Char('"')) || unescaped.size() < 2)
        return QStringLiteral("<not quoted>");
    const QString inner = unescaped.mid(1, unescaped.size() - 2);
    QString argument;
    for (qsizetype i = 0; i < inner.size(); ++i) {
        // A backslash before any other character is not consumed here; being reserved itself, it
        // ends in the error return below.
        if (inner[i] == QLatin1Char('\\') && i + 1 < inner.size() && QStringLiteral("\"`$\\").contains(inner[i + 1])) {
            argument += inner[++i];
            continue;
        }
        if (QStringLiteral("\"`$\\").contains(inner[i]))
            return QStringLiteral("<unescaped reserved character>");
        argument += inner[i];
    }
    return argument;
}

// Each test gets a new fixture and so an empty folder, removed with config. The autostart
// subfolder is deliberately not created here, so setEnabled meets a missing one.
class LaunchAtLoginTest : public ::testing::Test {
protected:
    QTemporaryDir config;
    QString autostart() const { return config.filePath(QStringLiteral("autostart")); }

    QString entryText() const
    {
        QFile file(config.filePath(QStringLiteral("autostart/quibly.desktop")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
};

} // namespace

TEST_F(LaunchAtLoginTest, EnableWritesAnEntryDisableRemovesIt)
{
    LaunchAtLoginAutostart launch(QStringLiteral("/opt/My Apps/Quibly \"beta\"/quibly"), autostart());
    EXPECT_FALSE(launch.isEnabled());
    ASSERT_TRUE(launch.setEnabled(true)); // creates the missing autostart folder
    EXPECT_TRUE(launch.isEnabled());
    // In the file, two backslashes stand before each inner quote: quoting turns " into \", then
    // the string escape doubles that backslash.
    EXPECT_EQ(entryText(),
        QStringLiteral("[Desktop Entry]\n"
                       "Type=Application\n"
                       "Name=Quibly\n"
                       "Exec=\"/opt/My Apps/Quibly \\\\\"beta\\\\\"/quibly\"\n"
                       "Icon=app.quibly.Quibly\n"
                       "Terminal=false\n"
                       "X-GNOME-Autostart-enabled=true\n"));
    ASSERT_TRUE(launch.setEnabled(true)); // idempotent
    ASSERT_TRUE(launch.setEnabled(false));
    EXPECT_FALSE(launch.isEnabled());
    EXPECT_FALSE(QFile::exists(launch.entryPath()));
    EXPECT_TRUE(launch.setEnabled(false)); // nothing to remove is fine
}

TEST_F(LaunchAtLoginTest, ExecValueRoundTripsAwkwardPaths)
{
    const QString paths[] = {
        QStringLiteral("/usr/bin/quibly"),
        QStringLiteral("/home/u/My Apps/quibly"),
        QStringLiteral("/home/u/\"quoted\" dir/quibly"),
        QStringLiteral("/home/u/$HOME `id` \\back\\slash/quibly"),
        QStringLiteral("/home/u/100% %f %u/quibly"),
        QStringLiteral("/home/u/tab\tand\nnewline/quibly"),
        QStringLiteral("/home/u/アプリ/quibly"),
    };
    for (const QString& path : paths) {
        const QString exec = LaunchAtLoginAutostart::execValue(path);
        EXPECT_EQ(decodeSingleArgument(exec), path) << exec.toStdString();
        // Keys in a desktop entry are line-based, so a raw newline would cut the Exec value short.
        EXPECT_FALSE(exec.contains(QLatin1Char('\n')));
    }
}

TEST_F(LaunchAtLoginTest, AnEntrySwitchedOffByTheDesktopCountsAsDisabled)
{
    LaunchAtLoginAutostart launch(QStringLiteral("/usr/bin/quibly"), autostart());
    ASSERT_TRUE(launch.setEnabled(true));
    // The written text ends in a newline, so the lines appended below start as keys or groups of
    // their own.
    const QString text = entryText();
    const std::pair<QString, bool> cases[] = {
        { text, true },
        { QString(text).replace(
              QStringLiteral("X-GNOME-Autostart-enabled=true"), QStringLiteral("X-GNOME-Autostart-enabled=false")),
            false },
        { text + QStringLiteral("Hidden=true\n"), false },
        { text + QStringLiteral("[Desktop Action x]\nHidden=true\n"), true }, // another group's key
    };
    for (const auto& [contents, enabled] : cases) {
        // The same launch object is asked after every rewrite, so isEnabled must follow the file's
        // present content, not the earlier setEnabled call.
        QFile file(launch.entryPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(contents.toUtf8());
        file.close();
        EXPECT_EQ(launch.isEnabled(), enabled) << contents.toStdString();
    }
}

TEST_F(LaunchAtLoginTest, AnUnwritableFolderReportsFailure)
{
    // A plain file at this path makes creating the folder fail even for root, whom permission bits
    // would not stop.
    QFile blocker(config.filePath(QStringLiteral("autostart")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
    blocker.close();
    LaunchAtLoginAutostart launch(QStringLiteral("/usr/bin/quibly"), autostart());
    EXPECT_FALSE(launch.setEnabled(true));
    EXPECT_FALSE(launch.isEnabled());
}

TEST(LaunchAtLoginDefaultsTest, UsesTheUserAutostartFolderAndThisExecutable)
{
    // The default path lies in the user's real configuration, so calling setEnabled here would
    // change the login entries of whoever runs the test.
    LaunchAtLoginAutostart launch;
    EXPECT_EQ(launch.entryPath(),
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
            + QStringLiteral("/autostart/quibly.desktop"));
}
