/*
 * Runs each bulk operation on the settings as a walk over UserSettings::rows(), whose functions
 * know the value types. The constructor has to insert the defaults first, because the typed
 * value() and setValue() cast an entry that must already be there.
 */
#include "app/UserSettingValues.h"

#include "app/UserSettings.h"

UserSettingValues::UserSettingValues(QObject* parent)
    : QObject(parent)
{
    for (const UserSettingRow& row : UserSettings::rows())
        row.define(*this);
}

void UserSettingValues::load(const AppSettings& settings)
{
    for (const UserSettingRow& row : UserSettings::rows())
        row.load(*this, settings);
}

void UserSettingValues::save(AppSettings& settings) const
{
    for (const UserSettingRow& row : UserSettings::rows())
        row.save(*this, settings);
}

void UserSettingValues::apply(const cloud::ValueMap& document)
{
    for (const UserSettingRow& row : UserSettings::rows()) {
        if (row.documentField.isEmpty())
            continue;
        // A field the document does not hold keeps the local value.
        const auto field = document.constFind(row.documentField);
        if (field != document.constEnd())
            row.apply(*this, *field);
    }
}

cloud::FieldUpdates UserSettingValues::documentFields() const
{
    cloud::FieldUpdates fields;
    for (const UserSettingRow& row : UserSettings::rows()) {
        if (!row.documentField.isEmpty())
            fields.insert(row.documentField, row.toDocument(*this));
    }
    return fields;
}
