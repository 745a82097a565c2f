#include "common/SettingLimits.h"

#include "common/AppLog.h"
#include "common/Graphemes.h"

namespace {

// The head of a text that is counted when deciding a cut. A character rarely takes more than
// a dozen UTF-16 units (the longest emoji sequences), so a head this long holds every
// character of a text that is kept whole.
constexpr qsizetype unitsPerCharacter = 16;

} // namespace

namespace SettingLimits {

std::optional<QString> cutText(const QString& text, int limit)
{
    const qsizetype keptWhole = qsizetype(limit) * keptWholeFactor;
    // A character takes at least one unit: a text this short cannot be far over.
    if (text.size() <= keptWhole)
        return std::nullopt;
    QString head = text.left(keptWhole * unitsPerCharacter);
    if (head.size() == text.size() && Graphemes::count(head) <= keptWhole)
        return std::nullopt;
    if (head.size() < text.size() && head.back().isHighSurrogate())
        head.chop(1);
    return Graphemes::first(head, limit);
}

std::optional<QString> cutCustomPrompt(const QString& prompt)
{
    return cutText(prompt, customPromptLength);
}

std::optional<QStringList> cutUserNames(const QStringList& names)
{
    bool cut = false;
    QStringList kept = names;
    if (kept.size() > qsizetype(userNameCount) * keptWholeFactor) {
        kept = names.first(userNameCount);
        cut = true;
    }
    for (QString& name : kept) {
        if (std::optional<QString> shorter = cutText(name, userNameLength)) {
            name = *shorter;
            cut = true;
        }
    }
    if (!cut)
        return std::nullopt;
    return kept;
}

void logCut(const QString& what, qsizetype before, qsizetype after)
{
    appLog(QStringLiteral("⚠️ 上限を大きく超える値を切り詰めました: %1 (%2 → %3)")
               .arg(what)
               .arg(before)
               .arg(after));
}

} // namespace SettingLimits
