#pragma once

#include "common/AppLanguage.h"
#include "common/CompletionSound.h"
#include "common/SettingLimits.h"
#include "common/TriggerKey.h"

#include <QString>
#include <QStringList>

#include <optional>

// One stored setting: its key in the settings file, its type, the value it has while the
// file holds none (or one of another kind), and for the long ones the cut of a value far over
// its limit. Enums are stored by their raw values, lists of texts as lists.
template <typename T> struct SettingKey {
    const char* name;
    T defaultValue;
    std::optional<T> (*cutWhenFarOver)(const T&) = nullptr;
};

// Every key of the settings file besides the user's own settings (those are in UserSettings,
// with their document fields), in one table. The names and value formats are what users' files
// already hold: never rename one.
namespace SettingKeys {

// Once per installation: the onboarding was seen; launch at login was switched on.
inline const SettingKey<bool> hasCompletedOnboarding { "hasCompletedOnboarding", false };
inline const SettingKey<bool> hasSetLaunchAtLoginDefault { "hasSetLaunchAtLoginDefault", false };

// The update check's own state, under the names update frameworks use: whether automatic checks
// are on (absent: never chosen), and when the feed was last read (ISO text).
inline const SettingKey<bool> automaticUpdateChecks { "SUEnableAutomaticChecks", false };
inline const SettingKey<QString> lastUpdateCheckTime { "SULastCheckTime", {} };

// The Quibly server the hosted services use (https, or http on a loopback host); empty: the
// embedded backend. Written by hand in the settings file; QUIBLY_SERVER_URL wins over it.
inline const SettingKey<QString> serverURL { "serverURL", {} };

} // namespace SettingKeys
