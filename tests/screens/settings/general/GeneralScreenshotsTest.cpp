#include "support/screens/GeneralSettingsModelFake.h"

#include "app/update/SparkleUpdater.h"
#include "screens/settings/general/GeneralSettingsView.h"
#include "screens/settings/shortcuts/ShortcutDemoView.h"
#include "screens/settings/shortcuts/ShortcutSettingsView.h"
#include "support/Screenshots.h"
#include "support/fakes/LaunchAtLoginFake.h"
#include "ui/FormPage.h"
#include "ui/IconProvider.h"

#include <QDir>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace std::chrono_literals;

// Pictures of the general and shortcuts tabs in the three languages, for a person to look at
// (glyphs, clipping, layout). The test checks only that each picture was written and is not blank.
namespace {

// The whole scrolling form, not only the part a 500-point window shows.
QPixmap grabWholeForm(FormPage* form)
{
    QWidget* content = form->content();
    content->resize(600, content->sizeHint().height());
    return content->grab();
}

class GeneralScreenshotsTest : public ::testing::TestWithParam<AppLanguage> {
protected:
    void SetUp() override
    {
        IconProvider::setThemeLookupEnabled(false);
        LocalizationService::shared().setCurrentLanguage(GetParam());
        model.language = GetParam();
        model.names = { QStringLiteral("山田太郎"), QStringLiteral("Taro") };
        model.prompt = QStringLiteral("絵文字を使って、簡潔に返信して");
        model.key = TriggerKey::option;
        SparkleUpdater::Environment env;
        env.settingsPath = dir.filePath(QStringLiteral("updater.ini"));
        env.firstCheckDelay = 10min;
        env.log = [](const QString&) {};
        updater = std::make_unique<SparkleUpdater>(env);
    }
    void TearDown() override { LocalizationService::shared().setCurrentLanguage(AppLanguage::japanese); }

    QTemporaryDir dir;
    GeneralSettingsModelFake model;
    std::unique_ptr<SparkleUpdater> updater;
    LaunchAtLoginFake launchAtLogin;
};

} // namespace

TEST_P(GeneralScreenshotsTest, GeneralTab)
{
    GeneralTabServices services;
    services.model = &model;
    services.updater = updater.get();
    services.launchAtLogin = &launchAtLogin;
    GeneralSettingsView view(services);
    view.resize(600, 500);
    view.show();
    QTest::qWait(50);
    const QPixmap picture = grabWholeForm(view.form());
    const QString path = Screenshots::folder()
        + QStringLiteral("/general-%1.png").arg(QLatin1String(Screenshots::languageTag(GetParam())));
    ASSERT_TRUE(picture.save(path)) << path.toStdString();
    EXPECT_TRUE(Screenshots::hasInk(picture.toImage()));
}

TEST_P(GeneralScreenshotsTest, ShortcutsTab)
{
    ShortcutSettingsView view(model);
    view.resize(600, 500);
    view.show();
    // Into the double-tap scene, with the key down and the first dot lit.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.demo()->model().tapCount >= 1; }, 5000));
    const QPixmap picture = view.grab();
    const QString path = Screenshots::folder()
        + QStringLiteral("/shortcuts-%1.png").arg(QLatin1String(Screenshots::languageTag(GetParam())));
    ASSERT_TRUE(picture.save(path)) << path.toStdString();
    EXPECT_TRUE(Screenshots::hasInk(picture.toImage()));
}

// The demo's texts do not follow the language: one picture of the reply scene is enough.
TEST(GeneralScreenshotsDemoTest, ShortcutDemoReplyScene)
{
    IconProvider::setThemeLookupEnabled(false);
    ShortcutDemoView demo(displayKeyName(TriggerKey::option));
    demo.resize(demo.sizeHint());
    demo.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return demo.model().showCopied; }, 8000));
    const QPixmap picture = demo.grab();
    const QString path = Screenshots::folder() + QStringLiteral("/demo-reply.png");
    ASSERT_TRUE(picture.save(path));
    EXPECT_TRUE(Screenshots::hasInk(picture.toImage()));
}

INSTANTIATE_TEST_SUITE_P(Languages, GeneralScreenshotsTest,
    ::testing::Values(AppLanguage::japanese, AppLanguage::english, AppLanguage::chinese));
