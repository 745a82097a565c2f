#pragma once

#include "common/SettingLimits.h"

#include <QString>

// The length rules of the custom prompt, in user-perceived characters.
namespace PromptEditorRules {

inline constexpr int maximumLength = SettingLimits::customPromptLength;
// Above this the counter turns orange.
inline constexpr int warningLength = 250;

int length(const QString& text);

// An edit is refused only when it leaves the text over the limit and longer than before: a
// prompt that came from elsewhere already over the limit can still be shortened.
bool accepts(const QString& previous, const QString& edited);

bool isNearLimit(int count);

} // namespace PromptEditorRules
