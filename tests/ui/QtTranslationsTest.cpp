/*
 * Checks that the texts Qt itself supplies, such as the file dialog labels, come out in the
 * language the shared LocalizationService holds. Each test keeps a QtTranslations object alive and
 * looks texts up through QCoreApplication::translate, the lookup behind Qt's own tr(). Switching
 * the language on the service is the only trigger; the object is never told directly.
 */
#include "ui/QtTranslations.h"

#include "common/LocalizationService.h"
#include "support/AppLogCapture.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString qtText(const char* context, const char* source)
{
    return QCoreApplication::translate(context, source);
}

class QtTranslationsTest : public ::testing::Test {
protected:
    // The service is one instance for the whole process, so a language left behind would reach the
    // next test. GoneWithItsOwner sets none itself and expects Japanese.
    void TearDown() override { LocalizationService::shared().setCurrentLanguage(AppLanguage::japanese); }
};

// Qt's own dialogs and standard buttons follow the interface language as it changes, back to
// Qt's English.
TEST_F(QtTranslationsTest, QtsTextsFollowTheInterfaceLanguage)
{
    auto& localization = LocalizationService::shared();
    localization.setCurrentLanguage(AppLanguage::english);
    const QtTranslations translations;
    const struct {
        AppLanguage language;
        const char* fileName;
        const char* cancel;
    } cases[] = {
        { AppLanguage::japanese, "ファイル名(&N):", "キャンセル" },
        { AppLanguage::chinese, "文件名称(&N)：", "取消" },
        { AppLanguage::english, "File &name:", "Cancel" },
        { AppLanguage::japanese, "ファイル名(&N):", "キャンセル" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(toRaw(c.language).toStdString());
        localization.setCurrentLanguage(c.language);
        EXPECT_EQ(qtText("QFileDialog", "File &name:"), QString::fromUtf8(c.fileName));
        EXPECT_EQ(qtText("QPlatformTheme", "Cancel"), QString::fromUtf8(c.cancel));
        // English needs no catalogue, since the source texts are English already, so nothing
        // counts as installed then.
        EXPECT_EQ(translations.installedLanguage().has_value(), c.language != AppLanguage::english);
    }
}

TEST_F(QtTranslationsTest, GoneWithItsOwner)
{
    {
        // The inner scope ends the object's life while Japanese is still current, so the English
        // text below can only come from its removal.
        const QtTranslations translations;
        ASSERT_EQ(translations.installedLanguage(), AppLanguage::japanese);
    }
    EXPECT_EQ(qtText("QFileDialog", "File &name:"), QStringLiteral("File &name:"));
}

// Without Qt's catalogues the texts stay English, and the log says why once, not on every change.
TEST_F(QtTranslationsTest, MissingCataloguesAreLoggedOnce)
{
    QTemporaryDir empty;
    AppLogCapture log;
    const QtTranslations translations(empty.path());
    LocalizationService::shared().setCurrentLanguage(AppLanguage::chinese);
    LocalizationService::shared().setCurrentLanguage(AppLanguage::japanese);
    EXPECT_FALSE(translations.installedLanguage().has_value());
    EXPECT_EQ(qtText("QFileDialog", "File &name:"), QStringLiteral("File &name:"));
    EXPECT_EQ(log.countStartingWith(QStringLiteral("⚠️ Qt の翻訳がありません: ")), 1);
}

} // namespace
