#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The limits of the values the user's settings hold, in one place. The screens hold edits
// within them; values read from the settings file, the user's document or the team's record
// that are far over them are cut where they are read, so that no screen ever lays out (or
// counts the characters of) a megabyte of text or fifty thousand names.
namespace SettingLimits {

// User-perceived characters of the personal custom prompt (the prompt editor's limit) and
// of the team's shared one.
inline constexpr int customPromptLength = 300;
// How many names the list keeps and how long one name may be, in user-perceived characters.
inline constexpr int userNameCount = 50;
inline constexpr int userNameLength = 100;
// A value up to this many times its limit is kept whole: one written elsewhere may be a
// little over, and the screens let the user shorten it. Beyond that it is cut to the limit.
inline constexpr int keptWholeFactor = 4;

// The text cut to its first `limit` characters when it is far over `limit`; nothing when it
// is kept whole. Only a bounded head of the text is ever examined.
std::optional<QString> cutText(const QString& text, int limit);

std::optional<QString> cutCustomPrompt(const QString& prompt);
// The names cut when there are far more than userNameCount (the first ones stay) or when one
// is far over userNameLength; nothing when every name is kept whole.
std::optional<QStringList> cutUserNames(const QStringList& names);

// The one log line of a cut: what was cut and its size before and after (never the value).
void logCut(const QString& what, qsizetype before, qsizetype after);

} // namespace SettingLimits
