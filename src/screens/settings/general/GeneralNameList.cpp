/*
 * Adds to and removes from a list of names. Both operations compare through sameName and return a
 * new list, leaving the one passed in as it was.
 */
#include "screens/settings/general/GeneralNameList.h"

#include "ui/TextRules.h"

#include <algorithm>

namespace GeneralNameList {

bool sameName(const QString& a, const QString& b)
{
    // Identical strings skip the cost of normalizing both.
    if (a == b)
        return true;
    // For example, é as U+00E9 and as e plus U+0301 both become U+00E9 and match.
    return a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

std::optional<QStringList> adding(const QStringList& names, const QString& typed)
{
    const QString name = TextRules::trimSpacesAndTabs(typed);
    if (name.isEmpty())
        return std::nullopt;
    const bool listed = std::any_of(names.begin(), names.end(), [&](const QString& n) { return sameName(n, name); });
    if (listed)
        return std::nullopt;
    QStringList result = names;
    result.append(name);
    return result;
}

QStringList removing(const QStringList& names, const QString& name)
{
    QStringList result;
    std::copy_if(
        names.begin(), names.end(), std::back_inserter(result), [&](const QString& n) { return !sameName(n, name); });
    return result;
}

} // namespace GeneralNameList
