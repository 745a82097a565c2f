#pragma once

#include "app/UserSettingKey.h"
#include "cloud/Value.h"
#include "services/UserData.h"

#include <QList>

#include <any>
#include <functional>
#include <optional>

class AppSettings;
class UserSettingValues;

// The user's settings AppState holds, in one table. A new one is a key here, its entry in
// rows() and its widget; a synced one also needs its field in UserData, which decodes the
// document strictly. The names and value formats are what users' files and documents already
// hold: never rename one.
namespace UserSettings {

// The names shown in the log line of names taken from the document: ["a", "b"].
QString quotedNames(const QStringList& names);
// The start of a prompt taken from the document, for its log line.
QString promptOpening(const QString& prompt);

// The order is the order in which a user document's values are taken and logged.
inline const UserSettingKey<AppLanguage> selectedLanguage {
    .local = { "selectedLanguage", AppLanguage::japanese },
    .whenAbsent = UserSettingKey<AppLanguage>::WhenAbsent::takeDefault,
    .documentField = UserData::Key::selectedLanguage,
    .appliedLogLabel = QStringLiteral("  - 表示言語: "),
    .singleWriteLogLabel = QStringLiteral("表示言語更新: "),
};
inline const UserSettingKey<QString> replyTone {
    .local = { "replyTone", QStringLiteral("polite") },
    .documentField = UserData::Key::replyTone,
    .appliedLogLabel = QStringLiteral("  - 返信トーン: "),
    // An empty tone in the document is a damaged one, not a choice: the local tone stays.
    .ignoredFromDocument = [](const QString& tone) { return tone.isEmpty(); },
    .singleWriteLogLabel = QStringLiteral("返信トーン更新: "),
};
inline const UserSettingKey<QStringList> userNames {
    .local = { "userNames", {}, &SettingLimits::cutUserNames },
    .documentField = UserData::Key::userNames,
    .appliedLogLabel = QStringLiteral("  - ユーザー名: "),
    .appliedLogText = &quotedNames,
};
inline const UserSettingKey<QString> customPrompt {
    .local = { "customPrompt", {}, &SettingLimits::cutCustomPrompt },
    .documentField = UserData::Key::customPrompt,
    .appliedLogLabel = QStringLiteral("  - カスタムプロンプト: "),
    .appliedLogText = &promptOpening,
};
inline const UserSettingKey<TriggerKey> triggerKey {
    .local = { "triggerKey", TriggerKey::control },
    .documentField = UserData::Key::triggerKey,
    .appliedLogLabel = QStringLiteral("  - トリガーキー: "),
    .singleWriteLogLabel = QStringLiteral("トリガーキー更新: "),
};
// The sound stays on this device.
inline const UserSettingKey<bool> soundEnabled {
    .local = { "soundEnabled", true },
    .whenAbsent = UserSettingKey<bool>::WhenAbsent::takeDefault,
};
inline const UserSettingKey<CompletionSound> selectedSound {
    .local = { "selectedSound", CompletionSound::glass },
    .whenAbsent = UserSettingKey<CompletionSound>::WhenAbsent::takeDefault,
};

} // namespace UserSettings

// One key of the table with its type taken away, for the operations that go over them all.
struct UserSettingRow {
    QString name;
    // Empty: the setting stays on this device.
    QString documentField;
    QString singleWriteLogLabel;

    // Puts the default in `values`, announcing nothing.
    std::function<void(UserSettingValues&)> define;
    // Sets a value of the row's type (UserSettingValues::setValue); a value of another type is
    // a programming error and throws std::bad_any_cast.
    std::function<void(UserSettingValues&, const std::any&)> assign;
    std::function<void(UserSettingValues&, const AppSettings&)> load;
    std::function<void(const UserSettingValues&, AppSettings&)> save;
    // Takes the document's value when it is readable, meaningful and not the one held, and logs
    // it; the rest is left alone.
    std::function<void(UserSettingValues&, const cloud::Value&)> apply;
    // The value as the document holds it, and as its log lines show it.
    std::function<cloud::Value(const UserSettingValues&)> toDocument;
    std::function<QString(const UserSettingValues&)> documentText;
};

namespace UserSettings {

// Every key above, in their order.
const QList<UserSettingRow>& rows();
// The row named `name`; null when there is none.
const UserSettingRow* row(const QString& name);

} // namespace UserSettings
