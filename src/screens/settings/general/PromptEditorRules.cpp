/*
 * Measures the prompt in graphemes and judges edits and the counter's warning by that count.
 */
#include "screens/settings/general/PromptEditorRules.h"

#include "ui/TextRules.h"

namespace PromptEditorRules {

int length(const QString& text)
{
    return TextRules::graphemeCount(text);
}

bool accepts(const QString& previous, const QString& edited)
{
    const int editedLength = length(edited);
    if (editedLength <= maximumLength)
        return true;
    // Equal length passes too, so characters in an over-long prompt can be swapped.
    return editedLength <= length(previous);
}

bool isNearLimit(int count)
{
    return count > warningLength;
}

} // namespace PromptEditorRules
