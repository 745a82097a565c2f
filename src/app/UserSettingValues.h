#pragma once

#include "app/UserSettingKey.h"
#include "cloud/FieldValue.h"

#include <QHash>
#include <QObject>

#include <any>

class AppSettings;

// The values of the user's settings (UserSettings), each under its typed key, with one change
// signal for all of them. It starts with every default; it neither saves nor syncs on its own.
class UserSettingValues final : public QObject {
    Q_OBJECT

public:
    explicit UserSettingValues(QObject* parent = nullptr);

    template <typename T> const T& value(const UserSettingKey<T>& key) const
    {
        return std::any_cast<const T&>(*m_values.constFind(key.name()));
    }

    // Announces `written` for every write and `changed` only when the value differs.
    template <typename T> void setValue(const UserSettingKey<T>& key, T value)
    {
        T& held = std::any_cast<T&>(m_values[key.name()]);
        const bool differs = !(held == value);
        held = std::move(value);
        emit written(key.name());
        if (differs)
            emit changed(key.name());
    }

    // The value of the setting named `name`, for code that holds no typed key (the settings
    // screens' model); empty when there is no such setting.
    std::any value(const QString& name) const { return m_values.value(name); }

    // For the table only: gives `key` its default without announcing it.
    template <typename T> void define(const UserSettingKey<T>& key)
    {
        m_values.insert(key.name(), key.local.defaultValue);
    }

    void load(const AppSettings& settings);
    void save(AppSettings& settings) const;
    // Takes the synced values of a user document, field by field, logging each one taken.
    void apply(const cloud::ValueMap& document);
    // Every synced value as the document holds it.
    cloud::FieldUpdates documentFields() const;

signals:
    // A value was set, whether or not it changed (what must follow every write follows this).
    void written(const QString& name);
    void changed(const QString& name);

private:
    QHash<QString, std::any> m_values;
};
