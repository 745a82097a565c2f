#pragma once

#include "platform/LaunchAtLogin.h"

#include <QString>

// An XDG autostart entry, $XDG_CONFIG_HOME/autostart/quibly.desktop, that runs this executable.
class LaunchAtLoginAutostart final : public LaunchAtLogin {
public:
    // The defaults are the running executable and the user's autostart folder.
    explicit LaunchAtLoginAutostart(QString executablePath = {}, QString autostartDirectory = {});

    static QString defaultDirectory();
    QString entryPath() const;

    // Enabled when the entry exists and is not switched off (Hidden=true or
    // X-GNOME-Autostart-enabled=false, as desktop settings tools do).
    bool isEnabled() const override;
    bool setEnabled(bool enabled) override;

    // The Exec value that runs `path` with no arguments: the path quoted as one argument, with
    // the quoting and string escapes of the freedesktop.org Desktop Entry format, "%" doubled.
    static QString execValue(const QString& path);

private:
    QString m_executablePath;
    QString m_directory;
};
