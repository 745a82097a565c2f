/*
 * Checks how over-long settings are shortened. There are two thresholds: a text or list somewhat
 * over its limit is left alone, and one far over it is cut down to the limit itself. The cutting
 * functions return nullopt for "nothing to change", so a returned value means the setting was
 * altered. Lengths of the prompt are counted in user-perceived characters through Graphemes.
 */
#include "common/SettingLimits.h"
#include "common/Graphemes.h"

#include <gtest/gtest.h>

namespace {

QString repeated(const QString& part, int times)
{
    QString text;
    for (int i = 0; i < times; ++i)
        text += part;
    return text;
}

} // namespace

TEST(SettingLimitsTest, OnlyTextsFarOverTheLimitAreCutAndThenToTheLimit)
{
    using SettingLimits::customPromptLength;
    using SettingLimits::keptWholeFactor;
    // At eleven units each, a count in UTF-16 units would put a prompt of these at eleven times
    // its real length.
    const QString family = QStringLiteral("👨‍👩‍👧‍👦"); // one character, eleven units
    struct Case {
        const char* name;
        QString text;
        std::optional<QString> expected;
    };
    // The pair "just kept whole" and "just far over" fixes the boundary: limit times factor is
    // kept, and one character more is cut to the limit, not to the boundary.
    const QList<Case> cases {
        { "at the limit", repeated(QStringLiteral("a"), customPromptLength), std::nullopt },
        { "a little over (the editor lets the user shorten it)", repeated(QStringLiteral("a"), customPromptLength + 50),
            std::nullopt },
        { "just kept whole", repeated(QStringLiteral("a"), customPromptLength * keptWholeFactor), std::nullopt },
        { "just far over", repeated(QStringLiteral("a"), customPromptLength * keptWholeFactor + 1),
            repeated(QStringLiteral("a"), customPromptLength) },
        // Many units, few characters: counted in characters, so kept whole.
        { "long emoji within the limit", repeated(family, customPromptLength), std::nullopt },
        { "a megabyte", repeated(QStringLiteral("あ"), 1 << 20), repeated(QStringLiteral("あ"), customPromptLength) },
        { "a megabyte of emoji", repeated(family, 100000), repeated(family, customPromptLength) },
    };
    for (const Case& c : cases) {
        const std::optional<QString> cut = SettingLimits::cutCustomPrompt(c.text);
        EXPECT_EQ(cut, c.expected) << c.name;
        if (cut) {
            // A second check in characters, so a cut through the middle of an emoji cluster cannot
            // pass.
            EXPECT_EQ(Graphemes::count(*cut), customPromptLength) << c.name;
        }
    }
}

TEST(SettingLimitsTest, FarTooManyNamesKeepTheFirstOnesAndFarTooLongNamesAreCut)
{
    using SettingLimits::userNameCount;
    using SettingLimits::userNameLength;
    QStringList many;
    for (int i = 0; i < 50000; ++i)
        many.append(QStringLiteral("name %1").arg(i));
    const std::optional<QStringList> fewer = SettingLimits::cutUserNames(many);
    ASSERT_TRUE(fewer.has_value());
    // The first names survive in their order, and the cut goes to the limit itself.
    EXPECT_EQ(*fewer, many.first(userNameCount));

    // A few more than the limit stay, as the list screen may hold them.
    EXPECT_EQ(SettingLimits::cutUserNames(many.first(userNameCount + 10)), std::nullopt);

    const QString longName = QString(100000, QLatin1Char('x'));
    const std::optional<QStringList> shortened = SettingLimits::cutUserNames(
        { QStringLiteral("Taro"), longName, QString(userNameLength + 1, QLatin1Char('y')) });
    // Without a value the dereference below would be undefined, so the test stops here.
    ASSERT_TRUE(shortened.has_value());
    // The name of 100000 letters is cut to userNameLength, while the one a single letter over
    // stays as it is. One cut name does not shorten its neighbours.
    EXPECT_EQ(*shortened,
        (QStringList { QStringLiteral("Taro"), QString(userNameLength, QLatin1Char('x')),
            QString(userNameLength + 1, QLatin1Char('y')) }));
}
