// Each screen reads in one language: in English no Japanese, in Chinese no kana, in Japanese
// no English sentence, except the texts that are shown as written in every language.
#include "app/telemetry/AppTelemetry.h"
#include "app/update/SparkleUpdater.h"
#include "common/CompletionSound.h"
#include "common/LocalizationService.h"
#include "screens/auth/AuthView.h"
#include "screens/permissions/PermissionRequestView.h"
#include "screens/settings/FeedbackSettingsView.h"
#include "screens/settings/general/GeneralSettingsView.h"
#include "screens/settings/shortcuts/ShortcutSettingsView.h"
#include "services/AuthService.h"
#include "services/FeedbackService.h"
#include "support/Screenshots.h"
#include "support/fakes/LaunchAtLoginFake.h"
#include "support/screens/AuthScreenCloud.h"
#include "support/screens/GeneralSettingsModelFake.h"
#include "support/screens/PermissionTestSupport.h"
#include "ui/FormPage.h"
#include "ui/IconProvider.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace std::chrono_literals;

namespace {

// The texts a person reads on the widget: labels, button captions, placeholders, picker items.
// Typed contents are the user's own and left out.
QStringList visibleTexts(QWidget& root)
{
    QStringList texts;
    for (QWidget* widget : root.findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(&root))
            continue;
        if (auto* label = qobject_cast<QLabel*>(widget))
            texts << label->text();
        else if (auto* button = qobject_cast<QAbstractButton*>(widget))
            texts << button->text();
        else if (auto* field = qobject_cast<QLineEdit*>(widget))
            texts << field->placeholderText();
        else if (auto* picker = qobject_cast<QComboBox*>(widget)) {
            for (int i = 0; i < picker->count(); ++i)
                texts << picker->itemText(i);
        }
    }
    texts.removeAll(QString());
    return texts;
}

bool hasKana(const QString& text)
{
    static const QRegularExpression kana(QStringLiteral("[\\x{3040}-\\x{30FF}]"));
    return text.contains(kana);
}

bool hasHan(const QString& text)
{
    static const QRegularExpression han(QStringLiteral("[\\x{3400}-\\x{9FFF}]"));
    return text.contains(han);
}

// Three English words in a row: a sentence, not a name such as "Quibly" or "Control".
bool hasEnglishSentence(const QString& text)
{
    static const QRegularExpression words(QStringLiteral("[A-Za-z]{2,}[ ,.]+[A-Za-z]{2,}[ ,.]+[A-Za-z]{2,}"));
    return text.contains(words);
}

// The texts that read as they are written whatever the language: the login screen's labels and
// button, the permission rows, the general tab's start-at-login toggle and signed-out line, each
// language's own name in the language picker and the completion sounds' names and descriptions.
QStringList soundTexts()
{
    QStringList texts;
    for (const auto& [sound, raw] : RawValues<CompletionSound>::table)
        texts << displayName(sound) << description(sound);
    return texts;
}

const QStringList fixedTexts = soundTexts()
    + QStringList {
          QStringLiteral("ログイン"),
          QStringLiteral("パスワードリセット"),
          QStringLiteral("メールアドレス"),
          QStringLiteral("パスワード"),
          QStringLiteral("リセットメールを送信"),
          QStringLiteral("アクセシビリティ"),
          QStringLiteral("テキストの選択と自動入力に必要です"),
          QStringLiteral("通知"),
          QStringLiteral("AI生成完了をお知らせするために必要です"),
          QStringLiteral("ログイン時に自動起動"),
          QStringLiteral("未ログイン"),
          QStringLiteral("日本語"),
          QStringLiteral("中文"),
      };

// The texts of `root` that belong to another language than `language`.
QStringList foreignTexts(QWidget& root, AppLanguage language)
{
    QStringList foreign;
    for (const QString& text : visibleTexts(root)) {
        if (fixedTexts.contains(text))
            continue;
        const bool wrong = language == AppLanguage::english ? hasKana(text) || hasHan(text)
            : language == AppLanguage::chinese              ? hasKana(text) || hasEnglishSentence(text)
                                                            : hasEnglishSentence(text);
        if (wrong)
            foreign << text;
    }
    return foreign;
}

struct Screen {
    const char* name;
    // Builds the screen for the current language, shows it and hands it to `check`.
    std::function<void(const std::function<void(QWidget&)>& check)> show;
};

class OneLanguageTest : public ::testing::TestWithParam<AppLanguage> {
protected:
    void SetUp() override
    {
        IconProvider::setThemeLookupEnabled(false);
        LocalizationService::shared().setCurrentLanguage(GetParam());
    }
    void TearDown() override { LocalizationService::shared().setCurrentLanguage(AppLanguage::japanese); }

    void expectOneLanguage(QWidget& widget, const QString& picture)
    {
        widget.show();
        // What a screen builds after its first paint is posted, not timed: run it before reading.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        const QString tag = QLatin1String(Screenshots::languageTag(GetParam()));
        widget.grab().save(Screenshots::folder() + QStringLiteral("/language-%1-%2.png").arg(picture, tag));
        EXPECT_EQ(foreignTexts(widget, GetParam()), QStringList()) << picture.toStdString();
    }
};

TEST_P(OneLanguageTest, LoginAndResetScreens)
{
    AuthScreenCloud cloud;
    AuthService auth { cloud.services(), std::make_shared<AppTelemetry>() };
    AuthView view(auth);
    expectOneLanguage(view, QStringLiteral("login"));
    QTest::mouseClick(view.forgotPasswordButton(), Qt::LeftButton);
    expectOneLanguage(view, QStringLiteral("reset"));
}

TEST_P(OneLanguageTest, PermissionSheet)
{
    X11SessionEnvironment x11;
    PermissionsFake permissions(false, false);
    PermissionRequestView sheet(*permissions.platform, nullptr);
    expectOneLanguage(sheet, QStringLiteral("permissions"));
}

TEST_P(OneLanguageTest, GeneralTab)
{
    QTemporaryDir dir;
    GeneralSettingsModelFake model;
    model.language = GetParam();
    SparkleUpdater::Environment env;
    env.settingsPath = dir.filePath(QStringLiteral("updater.ini"));
    env.firstCheckDelay = 10min;
    env.log = [](const QString&) {};
    SparkleUpdater updater(env);
    LaunchAtLoginFake launchAtLogin;
    GeneralTabServices services;
    services.model = &model;
    services.updater = &updater;
    services.launchAtLogin = &launchAtLogin;
    GeneralSettingsView view(services);
    view.resize(600, 500);
    expectOneLanguage(*view.form()->content(), QStringLiteral("general"));
}

// The settings tabs, and the login screen behind them, stay open while the language changes in the
// general tab: each redraws in the new language, the lower sections too.
TEST(OneLanguageSwitchTest, OpenScreensFollowALanguageChange)
{
    IconProvider::setThemeLookupEnabled(false);
    LocalizationService::shared().setCurrentLanguage(AppLanguage::japanese);
    QTemporaryDir dir;
    GeneralSettingsModelFake model;
    SparkleUpdater::Environment env;
    env.settingsPath = dir.filePath(QStringLiteral("updater.ini"));
    env.firstCheckDelay = 10min;
    env.log = [](const QString&) {};
    SparkleUpdater updater(env);
    LaunchAtLoginFake launchAtLogin;
    GeneralTabServices services;
    services.model = &model;
    services.updater = &updater;
    services.launchAtLogin = &launchAtLogin;
    AuthScreenCloud cloud;
    FeedbackService feedbackService(cloud.services(), QStringLiteral("1.0.0"), std::make_shared<AppTelemetry>());

    GeneralSettingsView general(services);
    FeedbackSettingsView feedback(feedbackService);
    ShortcutSettingsView shortcuts(model);
    AuthService auth { cloud.services(), std::make_shared<AppTelemetry>() };
    AuthView login(auth);
    const std::pair<const char*, QWidget*> tabs[] = { { "general", general.form()->content() },
        { "feedback", &feedback }, { "shortcuts", &shortcuts }, { "login", &login } };
    for (const auto& [name, tab] : tabs)
        tab->show();
    LocalizationService::shared().setCurrentLanguage(AppLanguage::english);
    for (const auto& [name, tab] : tabs) {
        QStringList foreign = foreignTexts(*tab, AppLanguage::english);
        // Shown as written: the name field keeps the placeholder it was made with
        // (GeneralSettingsTest); the feedback types and their footers.
        for (const char* fixed : { "名前を入力", "フィードバック", "お問い合わせ", "ご意見・ご要望をお聞かせください" })
            foreign.removeAll(QString::fromUtf8(fixed));
        EXPECT_EQ(foreign, QStringList()) << name;
    }
    LocalizationService::shared().setCurrentLanguage(AppLanguage::japanese);
}

INSTANTIATE_TEST_SUITE_P(Languages, OneLanguageTest,
    ::testing::Values(AppLanguage::japanese, AppLanguage::english, AppLanguage::chinese),
    [](const auto& info) { return std::string(Screenshots::languageTag(info.param)); });

} // namespace
