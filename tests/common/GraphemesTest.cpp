#include "common/Graphemes.h"

#include <gtest/gtest.h>

TEST(Graphemes, CountsUserPerceivedCharacters)
{
    struct Case {
        const char* text;
        int count;
    };
    const Case cases[] = {
        { "", 0 }, { "abc", 3 }, { "日本語", 3 }, { "e\xCC\x81", 1 }, // e + combining acute
        { "👨‍👩‍👧‍👦", 1 }, // family: one cluster of seven code points
        { "🇯🇵🇺🇸", 2 }, { "👍🇯🇵", 2 }, // Qt 6.4 alone says three here
        { "🇯🇵🇺", 2 }, // a lone trailing indicator is a character of its own
        { "a👍🏽b", 3 }, // skin tone modifier joins its emoji
    };
    for (const Case& c : cases)
        EXPECT_EQ(Graphemes::count(QString::fromUtf8(c.text)), c.count) << c.text;
}

TEST(Graphemes, FirstNeverSplitsACharacter)
{
    const QString flags = QString::fromUtf8("👍🇯🇵🇺🇸");
    EXPECT_EQ(Graphemes::first(flags, 2), QString::fromUtf8("👍🇯🇵"));
    EXPECT_EQ(Graphemes::first(flags, 10), flags);
    EXPECT_EQ(Graphemes::first(flags, 0), QString());
    EXPECT_EQ(Graphemes::first(QStringLiteral("abcdef"), 3), QStringLiteral("abc"));
}
