/*
 * Checks the texts LocalizationService builds for Japanese, English and Chinese, both those with
 * numbers in them and the tone names. The tests work on the one shared service, so the current
 * language is state that passes from test to test. The fixture puts it back to Japanese after each
 * of them.
 */
#include "common/LocalizationService.h"

#include <gtest/gtest.h>

namespace {

class LocalizationTest : public ::testing::Test {
protected:
    // Runs after a failed assertion too, so a test that stops halfway cannot leave its language to
    // the next one.
    void TearDown() override { LocalizationService::shared().setCurrentLanguage(AppLanguage::japanese); }
    LocalizationService& l10n = LocalizationService::shared();
};

} // namespace

TEST_F(LocalizationTest, NumberTextsInEveryLanguage)
{
    struct Case {
        AppLanguage language;
        const char* retrying;
        const char* count;
        const char* members;
        const char* expires;
        const char* instruction;
    };
    // The English member text is "1 members": the number is put in without a singular form.
    const Case cases[] = {
        { AppLanguage::japanese, "再試行中... (2/3)", "12 / 300文字", "1人", "7日後に期限切れ",
            "2. Controlキーを素早く2回押す" },
        { AppLanguage::english, "Retrying... (2/3)", "12 / 300 chars", "1 members", "Expires in 7 days",
            "2. Quickly press Control key twice" },
        { AppLanguage::chinese, "正在重试... (2/3)", "12 / 300字符", "1人", "7天后过期", "2. 快速按两次Control键" },
    };
    for (const Case& c : cases) {
        l10n.setCurrentLanguage(c.language);
        EXPECT_EQ(l10n.retryingMessage(2, 3), QString::fromUtf8(c.retrying));
        EXPECT_EQ(l10n.characterCountText(12), QString::fromUtf8(c.count));
        EXPECT_EQ(l10n.memberCountText(1), QString::fromUtf8(c.members));
        EXPECT_EQ(l10n.expiresInText(7), QString::fromUtf8(c.expires));
        EXPECT_EQ(l10n.doubleTapInstruction(QStringLiteral("Control")), QString::fromUtf8(c.instruction));
    }
    l10n.setCurrentLanguage(AppLanguage::english);
    EXPECT_EQ(l10n.characterCountText(12345), QStringLiteral("12345 / 300 chars")); // no digit grouping
}

TEST_F(LocalizationTest, ToneNamesFallBackToPolite)
{
    // No language is set first. These two lines need Japanese to be current, as it is after each
    // TearDown.
    EXPECT_EQ(l10n.toneDisplayName(QStringLiteral("matchSelected")), QStringLiteral("テキストに合わせる"));
    EXPECT_EQ(l10n.toneDisplayName(QString()), QStringLiteral("丁寧"));
    l10n.setCurrentLanguage(AppLanguage::english);
    // The name is matched with its case: "Casual" is unknown and gives the polite name in the
    // current language.
    EXPECT_EQ(l10n.toneDisplayName(QStringLiteral("Casual")), QStringLiteral("Polite"));
    EXPECT_EQ(l10n.toneDisplayName(QStringLiteral("askEachTime")), QStringLiteral("Ask Each Time"));
    l10n.setCurrentLanguage(AppLanguage::chinese);
    EXPECT_EQ(l10n.toneDisplayName(QStringLiteral("friendly")), QStringLiteral("友好"));
}
