/*
 * Checks two things told from a window's class: whether the application is a terminal, and which
 * display name its desktop entry gives. The first uses a table of instance and class pairs with
 * the expected answer. The lookup tests write small .desktop files into temporary folders, build a
 * lookup over those folders and ask it for names, with an empty string standing for no match.
 */
#include "platform/desktop/DesktopEntryLookup.h"
#include "platform/x11/XTestCopyShortcut.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

void writeEntry(const QString& dir, const QString& file, const QByteArray& content)
{
    // The file is closed on return, so the entry is on disk before a lookup is built.
    QFile f(dir + QLatin1Char('/') + file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

TEST(XTestCopyShortcut, TerminalsAreToldByWindowClass)
{
    struct Case {
        const char* instance;
        const char* className;
        bool terminal;
    };
    const Case cases[] = {
        { "gnome-terminal-server", "Gnome-terminal", true },
        { "konsole", "konsole", true },
        { "xterm", "XTerm", true },
        { "Alacritty", "Alacritty", true },
        { "kitty", "kitty", true },
        { "st-256color", "st-256color", true },
        { "org.wezfurlong.wezterm", "org.wezfurlong.wezterm", true },
        { "foot", "foot", true },
        { "urxvt", "URxvt", true },
        { "navigator", "firefox", false },
        { "slack", "Slack", false },
        { "", "", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.className);
        EXPECT_EQ(XTestCopyShortcut::isTerminal(QString::fromLatin1(c.instance), QString::fromLatin1(c.className)),
            c.terminal);
    }
}

TEST(DesktopEntryLookup, FindsTheNameByFileOrStartupClass)
{
    QTemporaryDir user;
    QTemporaryDir system;
    // The translated name comes first, so a parser that took any key starting with Name would
    // return the wrong one.
    writeEntry(
        user.path(), QStringLiteral("slack.desktop"), "[Desktop Entry]\nName[ja]=スラック\nName=Slack\nExec=slack\n");
    // The file name matches neither part of the window class, which leaves StartupWMClass as the
    // link. The second group has a Name too, and it must not replace Terminal.
    writeEntry(system.path(), QStringLiteral("org.gnome.Terminal.desktop"),
        "[Desktop Entry]\nName=Terminal\nStartupWMClass=Gnome-terminal\n"
        "[Desktop Action new-window]\nName=New Window\n");
    // The file name would match, but a Name outside a [Desktop Entry] group does not count.
    writeEntry(system.path(), QStringLiteral("broken.desktop"), "Name=No group\n");
    DesktopEntryLookup lookup({ user.path(), system.path() });

    EXPECT_EQ(lookup.applicationName(QStringLiteral("slack"), QStringLiteral("Slack")), QStringLiteral("Slack"));
    EXPECT_EQ(lookup.applicationName(QStringLiteral("gnome-terminal-server"), QStringLiteral("Gnome-terminal")),
        QStringLiteral("Terminal"));
    EXPECT_EQ(lookup.applicationName(QStringLiteral("broken"), QStringLiteral("Broken")), QString());
    EXPECT_EQ(lookup.applicationName(QStringLiteral("../etc"), QStringLiteral("../../x")), QString());
}

TEST(DesktopEntryLookup, UserEntriesComeFirst)
{
    QTemporaryDir user;
    QTemporaryDir system;
    writeEntry(user.path(), QStringLiteral("editor.desktop"), "[Desktop Entry]\nName=My Editor\n");
    writeEntry(system.path(), QStringLiteral("editor.desktop"), "[Desktop Entry]\nName=Editor\n");
    // The order of the folders decides: both hold editor.desktop and the first one wins.
    DesktopEntryLookup lookup({ user.path(), system.path() });
    EXPECT_EQ(lookup.applicationName(QStringLiteral("editor"), QStringLiteral("Editor")), QStringLiteral("My Editor"));
}

} // namespace
