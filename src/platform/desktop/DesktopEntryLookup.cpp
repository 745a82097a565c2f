/*
 * Turns a window's instance and class names into the application name given by a desktop entry. A
 * lookup first tries files named after either string, which costs a few existence checks, and
 * scans whole directories for a matching StartupWMClass only when that finds no name. Both
 * searches take the directories in list order, so earlier ones win, and the outcome is cached per
 * pair of strings.
 */
#include "platform/desktop/DesktopEntryLookup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

constexpr qint64 kMaxEntrySize = 256 * 1024;
constexpr int kMaxEntriesScanned = 4000;

struct DesktopEntry {
    QString name;
    QString startupWMClass;
};

// Reads the keys we need from the [Desktop Entry] group only.
DesktopEntry readEntry(const QString& path)
{
    DesktopEntry entry;
    QFile file(path);
    if (file.size() > kMaxEntrySize || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return entry;
    bool inMainGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // A second group header ends the read, so a Name in a later group, such as an
            // action's, cannot replace the main one.
            if (inMainGroup)
                break;
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMainGroup)
            continue;
        const auto eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        // The exact match leaves out translated keys such as Name[de], so the untranslated name is
        // returned.
        if (key == QLatin1String("Name"))
            entry.name = value;
        else if (key == QLatin1String("StartupWMClass"))
            entry.startupWMClass = value;
    }
    return entry;
}

} // namespace

QStringList DesktopEntryLookup::defaultDirectories()
{
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty())
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dataDirs.isEmpty())
        dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    // The user's own directory comes first so that its entries take precedence over system ones.
    QStringList dirs { dataHome + QStringLiteral("/applications") };
    for (const QString& dir : dataDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        dirs << dir + QStringLiteral("/applications");
    return dirs;
}

DesktopEntryLookup::DesktopEntryLookup(QStringList directories)
    : m_directories(std::move(directories))
{
}

QString DesktopEntryLookup::applicationName(const QString& instance, const QString& className)
{
    // The line break keeps pairs apart: "ab" with "c" and "a" with "bc" would otherwise share a
    // key.
    const QString key = instance + QLatin1Char('\n') + className;
    if (const auto it = m_cache.constFind(key); it != m_cache.cend())
        return *it;
    QStringList candidates;
    for (const QString& name : { className, instance, className.toLower(), instance.toLower() }) {
        // The name becomes part of a path, so one with a slash could lead out of the directory.
        // "Firefox" and "firefox" leave two candidates, as the lower-case forms add only
        // duplicates.
        if (!name.isEmpty() && !name.contains(QLatin1Char('/')) && !candidates.contains(name))
            candidates << name;
    }
    QString name = findByFileName(candidates);
    if (name.isEmpty())
        name = findByStartupClass(instance, className);
    // An empty result is stored too, so an unknown window does not repeat the scan.
    m_cache.insert(key, name);
    return name;
}

QString DesktopEntryLookup::findByFileName(const QStringList& candidates) const
{
    for (const QString& dir : m_directories) {
        for (const QString& candidate : candidates) {
            const QString path = dir + QLatin1Char('/') + candidate + QStringLiteral(".desktop");
            if (!QFileInfo::exists(path))
                continue;
            const DesktopEntry entry = readEntry(path);
            if (!entry.name.isEmpty())
                return entry.name;
        }
    }
    return {};
}

QString DesktopEntryLookup::findByStartupClass(const QString& instance, const QString& className) const
{
    int scanned = 0;
    for (const QString& dir : m_directories) {
        const QStringList files = QDir(dir).entryList({ QStringLiteral("*.desktop") }, QDir::Files, QDir::Name);
        for (const QString& file : files) {
            // The count runs across all directories; the 4001st file ends the search with no name.
            if (++scanned > kMaxEntriesScanned)
                return {};
            const DesktopEntry entry = readEntry(dir + QLatin1Char('/') + file);
            // Without the check for an empty class, an entry lacking StartupWMClass would match a
            // window whose instance or class is empty.
            if (entry.name.isEmpty() || entry.startupWMClass.isEmpty())
                continue;
            if (entry.startupWMClass.compare(className, Qt::CaseInsensitive) == 0
                || entry.startupWMClass.compare(instance, Qt::CaseInsensitive) == 0)
                return entry.name;
        }
    }
    return {};
}
