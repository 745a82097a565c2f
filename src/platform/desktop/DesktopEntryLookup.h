#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

// Finds the name people know an application by from its window class: the Name= of its
// desktop entry (<class>.desktop, or the entry whose StartupWMClass matches), searched in
// the applications/ folders of the XDG data directories.
class DesktopEntryLookup final {
public:
    // $XDG_DATA_HOME/applications and every $XDG_DATA_DIRS/applications.
    static QStringList defaultDirectories();

    explicit DesktopEntryLookup(QStringList directories = defaultDirectories());

    // Empty when no desktop entry matches. Results are cached per class.
    QString applicationName(const QString& instance, const QString& className);

private:
    QString findByFileName(const QStringList& candidates) const;
    QString findByStartupClass(const QString& instance, const QString& className) const;

    QStringList m_directories;
    QHash<QString, QString> m_cache;
};
