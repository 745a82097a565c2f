#pragma once

#include "app/AppSettingsKeys.h"

#include <QString>

// One of the user's settings that AppState holds: its key in the settings file (with default
// and bound) and, for the synced ones, its field in the user's document and the texts of the
// log lines that name it. The codec between a value and the document follows from T: enums as
// their raw values, lists of texts as lists, texts and Booleans as they are.
template <typename T> struct UserSettingKey {
    // Loading from a file that holds no value (or one of another kind) keeps the value held,
    // or takes the default.
    enum class WhenAbsent { keepCurrent, takeDefault };

    SettingKey<T> local;
    WhenAbsent whenAbsent = WhenAbsent::keepCurrent;

    // Its field in the user's document; empty: the setting stays on this device.
    QString documentField = {};
    // The log line of a value taken from the document starts with this.
    QString appliedLogLabel = {};
    // How the taken value shows in that line; null: as the document holds it.
    QString (*appliedLogText)(const T&) = nullptr;
    // A value the document holds that is not taken (an empty tone); null: every readable one is.
    bool (*ignoredFromDocument)(const T&) = nullptr;
    // Not empty: a change through its update operation is written to the document on its own,
    // with this log text before the value. Empty: it reaches the document only with the others.
    QString singleWriteLogLabel = {};

    QString name() const { return QString::fromLatin1(local.name); }
    bool isSynced() const { return !documentField.isEmpty(); }
};
