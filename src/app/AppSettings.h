#pragma once

#include "app/AppSettingsKeys.h"

#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

class QSettings;

// The local settings file, read and written only through the typed keys of SettingKeys.
// A value far over its limit comes back cut (with one log line), so nothing above ever holds
// it whole. Tests give each case a temporary file of its own.
class AppSettings final : public QObject {
    Q_OBJECT

public:
    // The application's own file (the organization and application names set at start).
    static std::unique_ptr<AppSettings> openApplicationSettings();
    // An INI file of its own.
    explicit AppSettings(const QString& iniPath, QObject* parent = nullptr);
    ~AppSettings() override;

    // The stored value; nothing when the file holds none or one of another kind.
    template <typename T> std::optional<T> stored(const SettingKey<T>& key) const;
    // The stored value, else the key's default.
    template <typename T> T value(const SettingKey<T>& key) const { return stored(key).value_or(key.defaultValue); }
    template <typename T> void setValue(const SettingKey<T>& key, const T& value);

    // A value for `key` that came from elsewhere (the user's document), cut as a stored one is.
    template <typename T> static T bounded(const SettingKey<T>& key, T value);

    // The settings file: it names the profile (two profiles of one account have two files).
    QString fileName() const;

    // Writes what was set to the file now (it is written later on its own otherwise).
    void sync();

signals:
    // A setValue changed what the file holds under `key`.
    void valueChanged(const QString& key);

private:
    AppSettings(std::unique_ptr<QSettings> store, QObject* parent);
    QVariant read(const char* name) const;
    void write(const char* name, const QVariant& value);

    std::unique_ptr<QSettings> m_store;
};
