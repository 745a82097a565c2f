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

TEST_F(UiTextTest, PicksTheTextOfTheCurrentLanguage)
{
    auto& localization = LocalizationService::shared();
    const struct {
        AppLanguage language;
        const char* expected;
    } cases[]
        = { { AppLanguage::japanese, "一般" }, { AppLanguage::english, "General" }, { AppLanguage::chinese, "通用" } };
    for (const auto& c : cases) {
        localization.setCurrentLanguage(c.language);
        EXPECT_EQ(tr3(QStringLiteral("一般"), QStringLiteral("General"), QStringLiteral("通用")),
            QString::fromUtf8(c.expected));
    }
}

TEST_F(UiTextTest, KeysReadInJapaneseWithoutTranslations)
{
    LocalizationService::shared().setCurrentLanguage(AppLanguage::english);
    EXPECT_EQ(trKey("送信する"), QStringLiteral("送信する"));
}

TEST_F(UiTextTest, BoundTextsFollowTheLanguageWhileTheOwnerLives)
{
    auto& localization = LocalizationService::shared();
    localization.setCurrentLanguage(AppLanguage::japanese);
    auto owner = std::make_unique<QObject>();
    QStringList seen;
    bindToLanguage(
        owner.get(), [&seen] { seen << tr3(QStringLiteral("ja"), QStringLiteral("en"), QStringLiteral("zh")); });
    localization.setCurrentLanguage(AppLanguage::english);
    localization.setCurrentLanguage(AppLanguage::chinese);
    owner.reset();
    localization.setCurrentLanguage(AppLanguage::japanese);
    EXPECT_EQ(seen, (QStringList { QStringLiteral("ja"), QStringLiteral("en"), QStringLiteral("zh") }));
}

} // namespace
