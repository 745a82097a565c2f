/*
 * Turns the typed setting keys into one table of untyped rows, so that loading, saving and syncing
 * can go over settings of different types in a single loop. rowOf binds each key into small
 * functions that read and write a UserSettingValues; the templates above it convert between a
 * value and its document form, chosen at compile time from the type. The table is built on the
 * first call of rows() and stays unchanged afterwards.
 */
#include "app/UserSettings.h"

#include "app/AppSettings.h"
#include "app/UserSettingValues.h"
#include "common/AppLog.h"
#include "common/Graphemes.h"

#include <type_traits>

namespace {

// The document's form of a value: enums by their raw values, lists of texts as lists.
template <typename T> cloud::Value toDocument(const T& value)
{
    if constexpr (std::is_enum_v<T>) {
        return cloud::Value(toRaw(value));
    } else if constexpr (std::is_same_v<T, QStringList>) {
        cloud::ValueList list;
        for (const QString& text : value)
            list.append(cloud::Value(text));
        return cloud::Value(list);
    } else {
        return cloud::Value(value);
    }
}

// The value a document field holds; nothing when it is of another kind or names no case.
template <typename T> std::optional<T> fromDocument(const cloud::Value& value)
{
    if constexpr (std::is_enum_v<T>) {
        if (const QString* raw = value.string())
            return fromRaw<T>(*raw);
        return std::nullopt;
    } else if constexpr (std::is_same_v<T, QStringList>) {
        const cloud::ValueList* list = value.array();
        if (!list)
            return std::nullopt;
        QStringList texts;
        // One element that is not a text refuses the whole list: a field holding "a" and the
        // number 3 gives nothing, not a list with "a" alone.
        for (const cloud::Value& element : *list) {
            const QString* text = element.string();
            if (!text)
                return std::nullopt;
            texts.append(*text);
        }
        return texts;
    } else if constexpr (std::is_same_v<T, QString>) {
        if (const QString* text = value.string())
            return *text;
        return std::nullopt;
    } else {
        // rowOf compiles its document functions for unsynced keys too, so a key of another type,
        // such as int, stops the build here even when it has no document field.
        static_assert(std::is_same_v<T, bool>, "a synced setting of a kind the document has no form for");
        if (const bool* flag = value.boolean())
            return *flag;
        return std::nullopt;
    }
}

// A value as the log shows it when nothing else is asked for: as the document holds it.
template <typename T> QString documentText(const T& value)
{
    if constexpr (std::is_enum_v<T>)
        return toRaw(value);
    else if constexpr (std::is_same_v<T, QString>)
        return value;
    else if constexpr (std::is_same_v<T, bool>)
        return value ? QStringLiteral("true") : QStringLiteral("false");
    else
        return UserSettings::quotedNames(value);
}

// The functions hold the key by reference, so the key must outlive the row. The constants in
// UserSettings do; a temporary key would leave the row dangling.
template <typename T> UserSettingRow rowOf(const UserSettingKey<T>& key)
{
    UserSettingRow row;
    row.name = key.name();
    row.documentField = key.documentField;
    row.singleWriteLogLabel = key.singleWriteLogLabel;
    row.define = [&key](UserSettingValues& values) { values.define(key); };
    row.assign = [&key](UserSettingValues& values, const std::any& value) {
        values.setValue(key, std::any_cast<const T&>(value));
    };
    row.load = [&key](UserSettingValues& values, const AppSettings& settings) {
        // With takeDefault setValue runs on every load, so written is emitted even when the file
        // holds nothing. With keepCurrent a missing value leads to no call and no signal.
        if (key.whenAbsent == UserSettingKey<T>::WhenAbsent::takeDefault)
            values.setValue(key, settings.value(key.local));
        else if (std::optional<T> stored = settings.stored(key.local))
            values.setValue(key, std::move(*stored));
    };
    row.save = [&key](const UserSettingValues& values, AppSettings& settings) {
        settings.setValue(key.local, values.value(key));
    };
    // For a device-only setting the last three functions stay empty, so callers must check
    // documentField before using them.
    if (!key.isSynced())
        return row;
    row.apply = [&key](UserSettingValues& values, const cloud::Value& field) {
        std::optional<T> taken = fromDocument<T>(field);
        if (!taken || (key.ignoredFromDocument && key.ignoredFromDocument(*taken)))
            return;
        // Whatever wrote the document, nothing far over the setting's bound is held.
        T value = AppSettings::bounded(key.local, std::move(*taken));
        // The comparison comes after the cut to the bound. Compared uncut, an overlong document
        // value would differ from the held one each time and be set and logged again.
        if (value == values.value(key))
            return;
        values.setValue(key, value);
        appLog(key.appliedLogLabel + (key.appliedLogText ? key.appliedLogText(value) : documentText(value)));
    };
    row.toDocument = [&key](const UserSettingValues& values) { return toDocument(values.value(key)); };
    row.documentText = [&key](const UserSettingValues& values) { return documentText(values.value(key)); };
    return row;
}

} // namespace

QString UserSettings::quotedNames(const QStringList& names)
{
    QStringList quoted;
    for (const QString& name : names)
        quoted.append(QLatin1Char('"') + name + QLatin1Char('"'));
    return QLatin1Char('[') + quoted.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QString UserSettings::promptOpening(const QString& prompt)
{
    // The dots are added whatever the prompt's length, so they don't show that something was cut.
    return Graphemes::first(prompt, 30) + QStringLiteral("...");
}

const QList<UserSettingRow>& UserSettings::rows()
{
    static const QList<UserSettingRow> table {
        rowOf(selectedLanguage),
        rowOf(replyTone),
        rowOf(userNames),
        rowOf(customPrompt),
        rowOf(triggerKey),
        rowOf(soundEnabled),
        rowOf(selectedSound),
    };
    return table;
}

// The pointer leads into the static table, which never changes, so callers may keep it. The name
// must match exactly, including case.
const UserSettingRow* UserSettings::row(const QString& name)
{
    for (const UserSettingRow& row : rows()) {
        if (row.name == name)
            return &row;
    }
    return nullptr;
}
