/*
 * Runs the feedback tab, its service and a test cloud together: text typed into the editor goes
 * through the send button to FeedbackService, which writes a document to the "feedbacks"
 * collection. Sending is asynchronous, so most checks follow the order type(), send(), waitIdle(),
 * and then look at both the widgets and the stored documents. The service holds the submitting
 * flag, the error and the success state, and it outlives the view. Some tests therefore delete or
 * rebuild the view around a service that carries on.
 */
#include "screens/settings/FeedbackSettingsView.h"
#include "app/telemetry/AppTelemetry.h"

#include "screens/settings/SettingsView.h"
#include "services/FeedbackService.h"
#include "support/TestUtils.h"
#include "support/screens/AuthScreenCloud.h"
#include "ui/SegmentedControl.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

using cloud::CloudCall;
using TestUtils::waitUntil;
using namespace std::chrono_literals;

namespace {

class FeedbackSettingsViewTest : public ::testing::Test {
protected:
    // Sign-in comes first because the service refuses to send for a signed-out user. The view has
    // to be shown, since isVisible() on its parts is false while the window is hidden.
    void SetUp() override
    {
        cloud.createAccountSignedIn(QStringLiteral("kenta@example.com"), QStringLiteral("password1"));
        view = std::make_unique<FeedbackSettingsView>(service);
        view->show();
    }

    void type(const QString& text) { view->editor()->setPlainText(text); }
    void send() { QTest::mouseClick(view->sendButton(), Qt::LeftButton); }
    // A timeout fails the test but returns from this helper alone; the calling test still runs its
    // remaining checks.
    void waitIdle()
    {
        ASSERT_TRUE(waitUntil([&] { return !service.isSubmitting(); }));
    }
    QList<cloud::DocumentSnapshot> feedbacks() { return cloud.documents(QStringLiteral("feedbacks")); }

    // Members are destroyed in reverse order: the view goes before the service it uses, and the
    // service before the cloud it was built on. Keep this order when adding members.
    AuthScreenCloud cloud;
    FeedbackService service { cloud.services(), QStringLiteral("1.0.0"), std::make_shared<AppTelemetry>() };
    std::unique_ptr<FeedbackSettingsView> view;
};

TEST_F(FeedbackSettingsViewTest, CounterCountsCharactersAsTypedAndWarnsAfter800)
{
    // The counter counts user-visible characters of the raw text, while the button looks for
    // something other than blanks. " \n \n" counts as 4 yet cannot be sent; the two emoji take 4
    // and 8 UTF-16 units but count as 2. The warning starts at 801, and even 1200 leaves the
    // button enabled, because the limit is enforced when sending.
    const struct {
        const char* name;
        QString text;
        QString counter;
        bool warning;
        bool sendEnabled;
    } cases[] = {
        { "empty", {}, QStringLiteral("0 / 1000"), false, false },
        { "blank still counts", QStringLiteral(" \n \n"), QStringLiteral("4 / 1000"), false, false },
        { "emoji are one each", QStringLiteral("👍🏽👨‍👩‍👧"), QStringLiteral("2 / 1000"), false, true },
        { "800", QString(800, u'あ'), QStringLiteral("800 / 1000"), false, true },
        { "801", QString(801, u'あ'), QStringLiteral("801 / 1000"), true, true },
        { "1200", QString(1200, u'x'), QStringLiteral("1200 / 1000"), true, true },
    };
    for (const auto& c : cases) {
        type(c.text);
        EXPECT_EQ(view->counterLabel()->text(), c.counter) << c.name;
        EXPECT_EQ(view->counterIsWarning(), c.warning) << c.name;
        EXPECT_EQ(view->sendButton()->isEnabled(), c.sendEnabled) << c.name;
    }
}

TEST_F(FeedbackSettingsViewTest, SuccessfulSendClearsTheTextAndKeepsTheKind)
{
    QTest::mouseClick(view->typePicker()->segmentButton(1), Qt::LeftButton);
    EXPECT_EQ(view->selectedType(), FeedbackType::inquiry);
    EXPECT_EQ(view->typeFooterLabel()->text(), QStringLiteral("ご質問・不具合報告などはこちら"));
    // The line breaks and spaces at both ends must be gone from the stored content, while the
    // space after "Ctrl" stays.
    type(QStringLiteral("\n  Ctrl を2回押しても反応しません  \n"));
    // Checked before sending, so that its appearance afterwards can be put down to this send.
    EXPECT_FALSE(view->successSection()->isVisible());
    send();
    waitIdle();

    EXPECT_TRUE(view->content().isEmpty());
    EXPECT_TRUE(view->successSection()->isVisible());
    // Success empties the editor, and an empty text cannot be sent, so the button goes off again.
    EXPECT_FALSE(view->sendButton()->isEnabled());
    EXPECT_EQ(view->selectedType(), FeedbackType::inquiry);
    EXPECT_FALSE(view->errorLabel()->isVisible());
    const auto stored = feedbacks();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.first().data.value(QStringLiteral("type")), cloud::Value(QStringLiteral("inquiry")));
    EXPECT_EQ(stored.first().data.value(QStringLiteral("content")),
        cloud::Value(QStringLiteral("Ctrl を2回押しても反応しません")));
}

TEST_F(FeedbackSettingsViewTest, RefusalsAndFailuresKeepTheTextAndShowTheServiceText)
{
    // 1003 characters as typed and still 1001 after trimming, one over the limit, so the blank
    // lines are not what gets it refused.
    const QString tooLong = QStringLiteral("\n\n") + QString(1001, u'a');
    // The signed-out case has to stay last: nothing signs the user in again, so a case after it
    // would fail with the login message instead of its own.
    const struct {
        const char* name;
        QString text;
        bool failWrite;
        bool signOut;
        QString error;
    } cases[] = {
        { "over the limit", tooLong, false, false, QStringLiteral("内容は1000文字以内で入力してください") },
        { "write fails", QStringLiteral("hello"), true, false,
            QStringLiteral("送信に失敗しました。しばらく経ってから再度お試しください。") },
        { "signed out", QStringLiteral("hello"), false, true, QStringLiteral("ログインが必要です") },
    };
    for (const auto& c : cases) {
        // The fault is armed for a single setDocument call, so it is spent by this case's send and
        // does not reach the next one.
        if (c.failWrite)
            cloud.faults().failNext(CloudCall::setDocument, 1,
                cloud::CloudError::database(cloud::CloudError::unavailable, QStringLiteral("down")));
        if (c.signOut)
            cloud.signOut();
        type(c.text);
        send();
        waitIdle();
        EXPECT_EQ(view->content(), c.text) << c.name;
        EXPECT_TRUE(view->errorLabel()->isVisible()) << c.name;
        EXPECT_EQ(view->errorLabel()->text(), c.error) << c.name;
        EXPECT_FALSE(view->successSection()->isVisible()) << c.name;
        // The text is kept and the button stays usable, so the user can try again without
        // retyping.
        EXPECT_TRUE(view->sendButton()->isEnabled()) << c.name;
    }
    EXPECT_TRUE(feedbacks().isEmpty());
}

TEST_F(FeedbackSettingsViewTest, AThousandCharactersInBlankLinesAreAccepted)
{
    // 3 + 1000 + 2 = 1005 characters as typed, so the counter warns, but trimming leaves exactly
    // 1000 and the service accepts it. The warning alone therefore does not mean that a send will
    // be refused.
    type(QStringLiteral("\n\n\n") + QString(1000, u'b') + QStringLiteral("\n\n"));
    EXPECT_TRUE(view->counterIsWarning());
    send();
    waitIdle();
    EXPECT_TRUE(view->content().isEmpty());
    EXPECT_EQ(feedbacks().size(), 1);
}

TEST_F(FeedbackSettingsViewTest, SendingShowsProgressAndBlocksASecondSend)
{
    // Keeps the write under way while the checks below look at the sending state.
    cloud.faults().setDelay(CloudCall::setDocument, 100ms);
    type(QStringLiteral("first"));
    send();
    ASSERT_TRUE(service.isSubmitting());
    EXPECT_FALSE(view->sendButton()->isEnabled());
    EXPECT_EQ(view->sendLabel()->text(), QStringLiteral("送信中..."));
    EXPECT_TRUE(view->editor()->isEnabled());
    EXPECT_TRUE(view->typePicker()->isEnabled());
    // This click lands on a disabled button; the single stored document at the end shows that it
    // started no second send.
    send();
    waitIdle();
    EXPECT_EQ(view->sendLabel()->text(), QStringLiteral("送信する"));
    EXPECT_EQ(feedbacks().size(), 1);
}

TEST_F(FeedbackSettingsViewTest, ComingIntoViewClearsTheServiceStatus)
{
    // Stands for a status left behind by an earlier visit to the tab. Because the service keeps
    // it, a new view would show an old result unless it cleared both values.
    service.setErrorMessage(QStringLiteral("old error"));
    service.setSubmitSuccess(true);
    auto fresh = std::make_unique<FeedbackSettingsView>(service);
    fresh->show();
    EXPECT_FALSE(service.errorMessage().has_value());
    EXPECT_FALSE(service.submitSuccess());
    EXPECT_FALSE(fresh->successSection()->isVisible());
    EXPECT_FALSE(fresh->errorLabel()->isVisible());
}

TEST_F(FeedbackSettingsViewTest, FooterFollowsThePickedKind)
{
    EXPECT_EQ(view->typeFooterLabel()->text(), QStringLiteral("ご意見・ご要望をお聞かせください"));
    QTest::mouseClick(view->typePicker()->segmentButton(1), Qt::LeftButton);
    EXPECT_EQ(view->typeFooterLabel()->text(), QStringLiteral("ご質問・不具合報告などはこちら"));
    QTest::mouseClick(view->typePicker()->segmentButton(0), Qt::LeftButton);
    EXPECT_EQ(view->selectedType(), FeedbackType::feedback);
    EXPECT_EQ(view->typeFooterLabel()->text(), QStringLiteral("ご意見・ご要望をお聞かせください"));
}

// Leaving the tab deletes this view while a send may still be running. Meaningful under
// AddressSanitizer: a send that resumed into the deleted view would clear a freed editor.
TEST_F(FeedbackSettingsViewTest, DeletingTheTabWhileSendingIsSafe)
{
    cloud.faults().setDelay(CloudCall::setDocument, 50ms);
    type(QStringLiteral("sent after the tab is gone"));
    send();
    ASSERT_TRUE(service.isSubmitting());
    // The write is still pending here, and the submission belongs to the service, so it must
    // finish and be stored without the view.
    view.reset();
    waitIdle();
    // Lets anything still queued by the finished send run now, while the test can notice a late
    // call into the deleted view.
    QCoreApplication::processEvents();
    EXPECT_TRUE(service.submitSuccess());
    EXPECT_EQ(feedbacks().size(), 1);
}

TEST_F(FeedbackSettingsViewTest, TheSettingsWindowBuildsTheTabAfresh)
{
    // The tab factory passes a parent and no service, so the view falls back on the shared one,
    // which must be installed before the tab is built.
    FeedbackService::installShared(
        std::make_unique<FeedbackService>(cloud.services(), QStringLiteral("1.0.0"), std::make_shared<AppTelemetry>()));
    // The general tab stands in as "another tab"; its own screens are not under test here.
    SettingsView::TabFactories tabs;
    tabs[SettingsTab::general] = [](QWidget* parent) { return new QWidget(parent); };
    tabs[SettingsTab::feedback] = [](QWidget* parent) { return new FeedbackSettingsView(parent); };
    SettingsView settings(tabs);
    settings.show();
    settings.selectTab(SettingsTab::feedback);
    auto* tab = qobject_cast<FeedbackSettingsView*>(settings.currentTabView());
    ASSERT_NE(tab, nullptr);
    // The draft and the non-default kind are marks: if the old view were reused, one of them would
    // still be there after coming back.
    tab->editor()->setPlainText(QStringLiteral("draft"));
    QTest::mouseClick(tab->typePicker()->segmentButton(1), Qt::LeftButton);

    settings.selectTab(SettingsTab::general);
    settings.selectTab(SettingsTab::feedback);
    // Leaving the tab deleted the first view, so the old pointer is dangling and has to be fetched
    // again.
    tab = qobject_cast<FeedbackSettingsView*>(settings.currentTabView());
    ASSERT_NE(tab, nullptr);
    EXPECT_TRUE(tab->content().isEmpty());
    EXPECT_EQ(tab->selectedType(), FeedbackType::feedback);
    // The shared service was built on this fixture's cloud, so it is removed before a later test
    // can meet it.
    FeedbackService::installShared(nullptr);
}

} // namespace
