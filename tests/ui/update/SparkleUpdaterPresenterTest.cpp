/*
 * Drives the update presenter and checks the message box it shows for each outcome of an update
 * check: what it says, when it appears and which address its button opens. The first test runs a
 * full check against a local feed server; the others emit the updater's signal or call the
 * presenter directly with hand-built results, so they need no network. The fixture routes web
 * addresses to a recorder, which the tests read to see what was opened. Button and text lookups
 * depend on the current language, which is shared state that the fixture resets after each test.
 */
#include "ui/update/SparkleUpdaterPresenter.h"
#include "app/update/SparkleUpdater.h"
#include "common/LocalizationService.h"

#include "support/TestUtils.h"
#include "support/UpdateFeedServer.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Stands in for the browser: records every https address the desktop would open.
class UrlRecorder final : public QObject {
    Q_OBJECT

public:
    // Holds http addresses as well, because the fixture registers this object for both schemes.
    QList<QUrl> opened;

public slots:
    // Must stay a slot or otherwise invokable: QDesktopServices calls it by the name "open", so a
    // rename compiles but breaks the handler at run time.
    void open(const QUrl& url) { opened.append(url); }
};

// Baseline result with the same values as the feed in the first test; other tests copy it and
// change only the fields they care about.
AppcastCheckResult updateAvailable()
{
    AppcastCheckResult result;
    result.kind = AppcastCheckResult::Kind::updateAvailable;
    result.currentVersion = QStringLiteral("1.0.0");
    result.entry = { QStringLiteral("1.1.0"), QUrl(QStringLiteral("https://quibly.app/download")),
        QStringLiteral("New tones.") };
    return result;
}

// Compares the whole label exactly, so the text must be in the language active when the box was
// built. Returns null when no button matches.
QAbstractButton* buttonWithText(QMessageBox& box, const QString& text)
{
    for (QAbstractButton* button : box.buttons()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

class SparkleUpdaterPresenterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "open");
        // Catching http too gives the https-only test its meaning: an http address that was opened
        // would land in the recorder instead of slipping past it to the real browser.
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &recorder, "open");
    }

    void TearDown() override
    {
        // The recorder dies with the fixture, so the handlers must not outlive it.
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        // The service is shared across tests, and the first test expects Japanese texts without
        // choosing a language itself.
        LocalizationService::shared().setCurrentLanguage(AppLanguage::japanese);
        if (QMessageBox* box = presenter ? presenter->messageBox() : nullptr)
            box->close();
    }

    // The caller owns the updater while the fixture keeps the presenter bound to it. The updater
    // is therefore destroyed when the test body ends, before TearDown asks the presenter for its
    // box.
    std::unique_ptr<SparkleUpdater> makeUpdater(const QUrl& feed)
    {
        SparkleUpdater::Environment env;
        env.settingsPath = dir.filePath(QStringLiteral("settings.ini"));
        env.feedUrl = feed;
        env.firstCheckDelay = std::chrono::hours(1);
        env.currentVersion = QStringLiteral("1.0.0");
        env.log = [](const QString&) {};
        auto updater = std::make_unique<SparkleUpdater>(env);
        presenter = std::make_unique<SparkleUpdaterPresenter>(*updater);
        return updater;
    }

    QTemporaryDir dir;
    UrlRecorder recorder;
    std::unique_ptr<SparkleUpdaterPresenter> presenter;
};

} // namespace

TEST_F(SparkleUpdaterPresenterTest, NewerVersionOffersItsDownloadPage)
{
    UpdateFeedServer server;
    server.respond(200, R"({"version": "1.1.0", "url": "https://quibly.app/download", "notes": "New tones."})");
    auto updater = makeUpdater(server.url());
    updater->checkForUpdates();
    ASSERT_TRUE(TestUtils::waitUntil([&] { return presenter->messageBox() != nullptr; }));

    QMessageBox& box = *presenter->messageBox();
    EXPECT_TRUE(box.isVisible()); // shown with open(): the call above returned while it is up
    EXPECT_EQ(box.text(), QStringLiteral("新しいバージョンがあります"));
    EXPECT_EQ(box.informativeText(), QStringLiteral("Quibly 1.1.0 が公開されています (現在のバージョン: 1.0.0)。"));
    EXPECT_EQ(box.detailedText(), QStringLiteral("New tones."));
    QAbstractButton* open = buttonWithText(box, QStringLiteral("ダウンロードページを開く"));
    ASSERT_NE(open, nullptr);
    ASSERT_NE(buttonWithText(box, QStringLiteral("後で")), nullptr);
    EXPECT_TRUE(recorder.opened.isEmpty()); // nothing opens until the user asks

    open->click();
    EXPECT_EQ(recorder.opened, QList<QUrl> { QUrl(QStringLiteral("https://quibly.app/download")) });
    // The recorded address is checked right after the click, but the box may take further event
    // processing to go away, hence the wait.
    EXPECT_TRUE(TestUtils::waitUntil([&] { return presenter->messageBox() == nullptr; }));
}

TEST_F(SparkleUpdaterPresenterTest, UserChecksAlwaysAnswerAutomaticOnesOnlyWithNews)
{
    auto updater = makeUpdater(QUrl(QStringLiteral("https://quibly.app/appcast.json")));
    // Only the kind changes, so the entry still says 1.1.0. The text expected below names 1.0.0,
    // which shows that it comes from currentVersion.
    AppcastCheckResult upToDate = updateAvailable();
    upToDate.kind = AppcastCheckResult::Kind::upToDate;
    // Kind is left at its default, which the presenter is expected to treat as a failed check.
    AppcastCheckResult failed;
    failed.errorDescription = QStringLiteral("The update server did not answer in time.");

    emit updater->checkFinished(upToDate, false);
    emit updater->checkFinished(failed, false);
    EXPECT_EQ(presenter->messageBox(), nullptr);

    emit updater->checkFinished(updateAvailable(), false);
    ASSERT_NE(presenter->messageBox(), nullptr);
    EXPECT_EQ(presenter->messageBox()->text(), QStringLiteral("新しいバージョンがあります"));

    LocalizationService::shared().setCurrentLanguage(AppLanguage::english);
    emit updater->checkFinished(upToDate, true);
    QMessageBox* box = presenter->messageBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("You're up to date"));
    EXPECT_EQ(box->informativeText(), QStringLiteral("Quibly 1.0.0 is the newest version."));
    EXPECT_EQ(box->icon(), QMessageBox::Information);

    emit updater->checkFinished(failed, true);
    ASSERT_NE(presenter->messageBox(), nullptr);
    EXPECT_NE(presenter->messageBox(), box); // one box at a time: the new result replaces the old
    EXPECT_EQ(presenter->messageBox()->text(), QStringLiteral("Could not check for updates"));
    EXPECT_EQ(presenter->messageBox()->informativeText(), failed.errorDescription);
    EXPECT_EQ(presenter->messageBox()->icon(), QMessageBox::Warning);
    EXPECT_TRUE(recorder.opened.isEmpty());
}

// Texts from the feed or the network are shown as they are: markup stays visible text and
// never becomes a link.
TEST_F(SparkleUpdaterPresenterTest, EveryTextIsShownAsPlainText)
{
    auto updater = makeUpdater(QUrl(QStringLiteral("https://quibly.app/appcast.json")));
    const QString link = QStringLiteral("<a href=\"https://evil.example/\">Click here</a>");
    AppcastCheckResult failed;
    failed.errorDescription = link;
    AppcastCheckResult newer = updateAvailable();
    newer.entry.version = QStringLiteral("2.0 <b>") + link;
    newer.entry.notes = link;
    for (const AppcastCheckResult& result : { failed, newer }) {
        presenter->present(result);
        QMessageBox* box = presenter->messageBox();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        // Counts the labels that carry the markup; without the final check, the loop would pass
        // even if no label showed it.
        int withLink = 0;
        for (const QLabel* label : box->findChildren<QLabel*>()) {
            if (!label->text().contains(QStringLiteral("href")))
                continue;
            ++withLink;
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
            EXPECT_FALSE(label->openExternalLinks());
        }
        EXPECT_GE(withLink, 1);
    }
}

TEST_F(SparkleUpdaterPresenterTest, NeverOpensAnythingButHttps)
{
    auto updater = makeUpdater(QUrl(QStringLiteral("https://quibly.app/appcast.json")));
    AppcastCheckResult result = updateAvailable();
    // The button is still offered for an http address, but clicking it must open nothing.
    result.entry.downloadUrl = QUrl(QStringLiteral("http://quibly.app/download"));
    LocalizationService::shared().setCurrentLanguage(AppLanguage::chinese);
    presenter->present(result);
    QAbstractButton* open = buttonWithText(*presenter->messageBox(), QStringLiteral("打开下载页面"));
    ASSERT_NE(open, nullptr);
    open->click();
    EXPECT_TRUE(recorder.opened.isEmpty());
}

#include "SparkleUpdaterPresenterTest.moc"
