#include "ui/UiText.h"

#include "common/LocalizationService.h"

#include <QObject>

#include <gtest/gtest.h>

#include <memory>

namespace {

class UiTextTest : public ::testing::Test {
protected:
    void TearDown() override { LocalizationService::shared().setCurrentLanguage(AppLanguage::japanese); }
};

// The built-in catalogues: a key reads in the current language, a use told apart by its
// disambiguation reads as that use, and back in Japanese the key is its own text.
TEST_F(UiTextTest, KeysReadInTheCurrentLanguage)
{
    auto& localization = LocalizationService::shared();
    const struct {
        AppLanguage language;
        const char* send;
        const char* member;
        const char* members;
    } cases[] = {
        { AppLanguage::english, "Send", "Member", "Members" },
        { AppLanguage::chinese, "发送", "成员", "成员" },
        { AppLanguage::japanese, "送信する", "メンバー", "メンバー" },
    };
    for (const auto& c : cases) {
        localization.setCurrentLanguage(c.language);
        EXPECT_EQ(trKey("送信する"), QString::fromUtf8(c.send));
        EXPECT_EQ(trKey("メンバー"), QString::fromUtf8(c.member));
        EXPECT_EQ(trKey("メンバー", "heading"), QString::fromUtf8(c.members));
    }
}

// The shortcut demo's keys have no translation: they stay Japanese in every language.
TEST_F(UiTextTest, KeysWithoutATranslationReadInJapanese)
{
    LocalizationService::shared().setCurrentLanguage(AppLanguage::english);
    EXPECT_EQ(trKey("コピー完了"), QStringLiteral("コピー完了"));
}

TEST_F(UiTextTest, BoundTextsFollowTheLanguageWhileTheOwnerLives)
{
    auto& localization = LocalizationService::shared();
    localization.setCurrentLanguage(AppLanguage::japanese);
    auto owner = std::make_unique<QObject>();
    QStringList seen;
    bindToLanguage(owner.get(), [&seen] { seen << trKey("送信する"); });
    localization.setCurrentLanguage(AppLanguage::english);
    localization.setCurrentLanguage(AppLanguage::chinese);
    owner.reset();
    localization.setCurrentLanguage(AppLanguage::japanese);
    EXPECT_EQ(seen, (QStringList { QStringLiteral("送信する"), QStringLiteral("Send"), QStringLiteral("发送") }));
}

} // namespace
