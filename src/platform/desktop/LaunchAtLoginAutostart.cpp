/*
 * Turns launch at login on and off by writing or removing one desktop entry, and reads the state
 * back from that same file. Only the two paths are held in memory, so a change made to the entry
 * by another program shows at the next isEnabled(). Writing builds the Exec text in layers:
 * quoting, then string escapes, then percent doubling. Reading goes through a small line parser
 * that looks at the main group alone.
 */
#include "platform/desktop/LaunchAtLoginAutostart.h"

#include "platform/PlatformLogging.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

const QString entryFileName = QStringLiteral("quibly.desktop");

// Inside a quoted argument these four must be preceded by a backslash.
QString quoteArgument(const QString& argument)
{
    QString quoted = QStringLiteral("\"");
    for (const QChar c : argument) {
        // For the path /opt/a$b the result is "/opt/a\$b", quotes included. A space gets no
        // backslash, because the quotes already hold the argument together.
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    return quoted + QLatin1Char('"');
}

// The escapes of every string value; readers undo them before they unquote.
QString escapeStringValue(const QString& value)
{
    QString escaped;
    for (const QChar c : value) {
        // Also doubles the backslashes that quoteArgument() put in: its \$ is stored as \\$, and
        // undoing the string escapes gives \$ back to the unquoting step.
        if (c == QLatin1Char('\\'))
            escaped += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n'))
            escaped += QStringLiteral("\\n");
        else if (c == QLatin1Char('\t'))
            escaped += QStringLiteral("\\t");
        else if (c == QLatin1Char('\r'))
            escaped += QStringLiteral("\\r");
        else
            escaped += c;
    }
    return escaped;
}

// The value of `key` in the [Desktop Entry] group, or an empty text.
QString desktopEntryValue(const QByteArray& contents, const QByteArray& key)
{
    bool inMainGroup = false;
    for (const QByteArray& rawLine : contents.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        // Every group header sets the flag anew, so a key of the same name in another group is not
        // taken for the main one.
        if (line.startsWith('['))
            inMainGroup = line == "[Desktop Entry]";
        else if (inMainGroup && line.startsWith(key + '='))
            return QString::fromUtf8(line.mid(key.size() + 1)).trimmed();
    }
    return {};
}

} // namespace

LaunchAtLoginAutostart::LaunchAtLoginAutostart(QString executablePath, QString autostartDirectory)
    : m_executablePath(executablePath.isEmpty() ? QCoreApplication::applicationFilePath() : std::move(executablePath))
    , m_directory(autostartDirectory.isEmpty() ? defaultDirectory() : std::move(autostartDirectory))
{
}

QString LaunchAtLoginAutostart::defaultDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart");
}

QString LaunchAtLoginAutostart::entryPath() const
{
    return m_directory + QLatin1Char('/') + entryFileName;
}

// Percent doubling can come last because neither earlier step adds or removes a percent sign:
// /opt/50%/q ends as "/opt/50%%/q".
QString LaunchAtLoginAutostart::execValue(const QString& path)
{
    // "%" starts a field code anywhere in Exec, quoted or not.
    return escapeStringValue(quoteArgument(path)).replace(QLatin1Char('%'), QStringLiteral("%%"));
}

bool LaunchAtLoginAutostart::isEnabled() const
{
    QFile file(entryPath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray contents = file.readAll();
    // A missing key reads as an empty text, which differs from both values, so an entry with
    // neither key counts as enabled.
    return desktopEntryValue(contents, "Hidden") != QLatin1String("true")
        && desktopEntryValue(contents, "X-GNOME-Autostart-enabled") != QLatin1String("false");
}

bool LaunchAtLoginAutostart::setEnabled(bool enabled)
{
    if (!enabled) {
        // An entry that is already gone counts as removed, so disabling twice succeeds both times.
        const bool removed = !QFile::exists(entryPath()) || QFile::remove(entryPath());
        if (!removed)
            qCWarning(lcDesktop) << "could not remove" << entryPath();
        return removed;
    }
    if (!QDir().mkpath(m_directory)) {
        qCWarning(lcDesktop) << "could not create" << m_directory;
        return false;
    }
    const QString contents = QStringLiteral("[Desktop Entry]\n"
                                            "Type=Application\n"
                                            "Name=Quibly\n"
                                            "Exec=%1\n"
                                            "Icon=app.quibly.Quibly\n"
                                            "Terminal=false\n"
                                            "X-GNOME-Autostart-enabled=true\n")
                                 .arg(execValue(m_executablePath));
    // QSaveFile puts the new entry in place only at commit(), so a failed write leaves an earlier
    // entry as it was.
    QSaveFile file(entryPath());
    if (!file.open(QIODevice::WriteOnly) || file.write(contents.toUtf8()) < 0 || !file.commit()) {
        qCWarning(lcDesktop) << "could not write" << entryPath() << file.errorString();
        return false;
    }
    return true;
}
