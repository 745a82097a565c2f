/*
 * Checks the text rules as tables of input and expected output: counting characters as a reader
 * sees them, trimming under two different rules, and telling blank text from text with content.
 * The row name is printed on failure, since many of the inputs look alike or are invisible.
 */
#include "ui/TextRules.h"

#include <gtest/gtest.h>

namespace {

struct CountCase {
    const char* name;
    QString text;
    int expected;
};

TEST(TextRulesTest, CountsUserPerceivedCharacters)
{
    // The expected numbers are not QString::size(), which counts UTF-16 units. The family is three
    // emoji of two units each plus two joiners, 8 units, yet counts as 1; "a\r\nb" has 4 units and
    // counts as 3.
    const CountCase cases[] = {
        { "empty", QString(), 0 },
        { "ascii", QStringLiteral("abcdef"), 6 },
        { "japanese", QStringLiteral("日本語"), 3 },
        { "six emoji (surrogate pairs)", QStringLiteral("😀😀😀😀😀😀"), 6 },
        { "skin tone modifier", QStringLiteral("👍🏽"), 1 },
        { "family ZWJ sequence", QStringLiteral("👨‍👩‍👧"), 1 },
        { "combining accent", QStringLiteral("e\u0301"), 1 },
        { "flag", QStringLiteral("🇯🇵"), 1 },
        { "CR LF is one", QStringLiteral("a\r\nb"), 3 },
        { "spaces count", QStringLiteral("  \n "), 4 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextRules::graphemeCount(c.text), c.expected) << c.name;
}

// One input with the expected result of each rule, so a row shows where the two differ: "\nBob\n"
// keeps its line breaks under the first and loses them under the second.
struct TrimCase {
    const char* name;
    QString text;
    QString spacesAndTabs;
    QString whitespaceAndNewlines;
};

TEST(TextRulesTest, TrimsOnlyWhatEachRuleNames)
{
    const QString ideographicSpace = QStringLiteral("\u3000");
    // QString compares null and empty as equal, so the row of only spaces accepts either as the
    // result.
    const TrimCase cases[] = {
        { "plain", QStringLiteral("  Taro\t"), QStringLiteral("Taro"), QStringLiteral("Taro") },
        { "ideographic space", ideographicSpace + QStringLiteral("太郎") + ideographicSpace, QStringLiteral("太郎"),
            QStringLiteral("太郎") },
        { "no-break and thin spaces", QStringLiteral("\u00A0Ann\u2009"), QStringLiteral("Ann"), QStringLiteral("Ann") },
        { "line breaks stay for names", QStringLiteral("\nBob\n"), QStringLiteral("\nBob\n"), QStringLiteral("Bob") },
        { "line separator stays for names", QStringLiteral("\u2028x"), QStringLiteral("\u2028x"), QStringLiteral("x") },
        { "inner spaces kept", QStringLiteral(" a b "), QStringLiteral("a b"), QStringLiteral("a b") },
        { "only spaces", QStringLiteral(" \t "), QString(), QString() },
        { "emoji at the ends survive", QStringLiteral(" 😀 "), QStringLiteral("😀"), QStringLiteral("😀") },
        { "zero-width space is no separator", QStringLiteral("\u200Bx"), QStringLiteral("\u200Bx"),
            QStringLiteral("\u200Bx") },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TextRules::trimSpacesAndTabs(c.text), c.spacesAndTabs) << c.name;
        EXPECT_EQ(TextRules::trimWhitespaceAndNewlines(c.text), c.whitespaceAndNewlines) << c.name;
    }
}

TEST(TextRulesTest, BlankMeansOnlyWhitespaceAndLineBreaks)
{
    // A null string counts as blank too, so callers need no separate check for it.
    EXPECT_TRUE(TextRules::isBlank(QString()));
    EXPECT_TRUE(TextRules::isBlank(QStringLiteral(" \n\t\r\n\u3000")));
    EXPECT_FALSE(TextRules::isBlank(QStringLiteral(" \n.")));
}

} // namespace
