/*
 * Runs the tone panel's manager with a fake key grabber and a fake compositor status, so no real
 * global keys or desktop are involved. A request opens a panel and stays pending until a key, a
 * click, a close, a newer request or the manager's end resolves it with a tone or with nothing.
 * The tests check that each request is resumed exactly once, and that the grab, the monitors and
 * the panel go away with it. They also cover the panel's place, surface and texts.
 */
#include "common/LocalizationService.h"
#include "support/fakes/CompositorStatusFake.h"
#include "support/fakes/KeyGrabberFake.h"
#include "ui/tone/ToneOptionButton.h"
#include "ui/tone/ToneSelectionManager.h"
#include "ui/tone/ToneSelectionPopup.h"

#include "support/PendingSelection.h"
#include "support/TestUtils.h"

#include <QLabel>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

class ToneSelectionTest : public ::testing::Test {
protected:
    // The manager owns both fakes; the raw pointers kept here only let the tests steer and inspect
    // them, and are valid no longer than m_manager.
    void SetUp() override
    {
        auto grabber = std::make_unique<KeyGrabberFake>();
        m_grabber = grabber.get();
        auto compositor = std::make_unique<CompositorStatusFake>(true);
        m_compositor = compositor.get();
        m_manager = std::make_unique<ToneSelectionManager>(std::move(grabber), std::move(compositor));
    }
    void TearDown() override { LocalizationService::shared().setCurrentLanguage(AppLanguage::japanese); }

    // Starts a request; the panel is open when this returns.
    void start(PendingSelection& selection)
    {
        // A failed assertion in this helper leaves only the helper, so the calling test would
        // still carry on.
        runSelection(*m_manager, selection);
        ASSERT_TRUE(m_manager->hasPendingRequest());
        ASSERT_NE(m_manager->panel(), nullptr);
    }

    // All four are checked together because a request that has ended must leave nothing behind: a
    // grab that stayed would keep taking the letters the user types elsewhere.
    void expectIdle()
    {
        EXPECT_FALSE(m_manager->hasPendingRequest());
        EXPECT_FALSE(m_manager->hasMonitors());
        EXPECT_FALSE(m_grabber->isGrabbing());
        EXPECT_TRUE(m_manager->panel() == nullptr);
    }

    // Rows are found by object name, "toneRow_" plus the key letter, so "D" finds toneRow_D. The
    // result is null when there is no such row, and a panel must be open.
    ToneOptionButton* row(const QString& key)
    {
        return m_manager->panel()->findChild<ToneOptionButton*>(QStringLiteral("toneRow_") + key);
    }

    KeyGrabberFake* m_grabber = nullptr;
    CompositorStatusFake* m_compositor = nullptr;
    std::unique_ptr<ToneSelectionManager> m_manager;
};

} // namespace

TEST_F(ToneSelectionTest, GrabbedKeysChooseOrCancel)
{
    struct Case {
        const char* characters;
        std::optional<ReplyTone> expected;
    };
    // Upper and lower case both appear because the choice must not depend on Shift or Caps Lock.
    // "\x1b" is the Escape character, which ends the request without a tone.
    const Case cases[] = {
        { "a", ReplyTone::polite },
        { "B", ReplyTone::casual },
        { "c", ReplyTone::business },
        { "d", ReplyTone::friendly },
        { "E", ReplyTone::matchSelected },
        { "\x1b", std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.characters);
        PendingSelection selection;
        start(selection);
        // The exact list matters: a letter missing here could not be picked from another
        // application, and an extra one would be taken away from it.
        EXPECT_EQ(m_grabber->grabbedKeys(),
            (QList<Qt::Key> { Qt::Key_A, Qt::Key_B, Qt::Key_C, Qt::Key_D, Qt::Key_E, Qt::Key_Escape }));
        m_grabber->press(QString::fromLatin1(c.characters));
        EXPECT_EQ(selection.resumed, 1);
        EXPECT_EQ(selection.result, c.expected);
        expectIdle();
    }
}

TEST_F(ToneSelectionTest, UnknownKeysLeaveThePanelOpen)
{
    PendingSelection selection;
    start(selection);
    // "f" is the letter right after the last row, and the empty string stands for keys that
    // produce no text. None may end the request or count as handled.
    for (const char* characters : { "f", "1", "", " " }) {
        EXPECT_FALSE(m_manager->handleKeyEvent(QString::fromLatin1(characters)));
    }
    EXPECT_EQ(selection.resumed, 0);
    EXPECT_TRUE(m_manager->hasPendingRequest());
    EXPECT_TRUE(m_grabber->isGrabbing());
    // The manager outlives the local selection and ends a pending request when it is destroyed, so
    // the request is closed while the selection still exists.
    m_manager->closePopup(std::nullopt);
    EXPECT_EQ(selection.resumed, 1);
}

// The panel never has focus, so its own keys reach it only through our other windows.
TEST_F(ToneSelectionTest, LocalMonitorConsumesPanelKeysOnlyOfOwnWindows)
{
    QWidget window;
    int seen = 0;
    // Counts the key presses that get as far as the window. It returns false so that it never
    // swallows one itself; a press consumed earlier leaves the count as it was.
    struct Counter final : QObject {
        int* seen;
        explicit Counter(int* s)
            : seen(s)
        {
        }
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::KeyPress)
                ++*seen;
            return false;
        }
    } counter(&seen);
    window.installEventFilter(&counter);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    PendingSelection selection;
    start(selection);
    // Sent to the native window handle rather than the widget, so the key takes the usual path
    // through the application, where the panel can step in. Down is none of its keys, so the count
    // goes from 0 to 1.
    QTest::keyClick(window.windowHandle(), Qt::Key_Down);
    EXPECT_EQ(seen, 1) << "an unrecognised key goes on to the window";
    EXPECT_EQ(selection.resumed, 0);

    QTest::keyClick(window.windowHandle(), Qt::Key_D);
    EXPECT_EQ(seen, 1) << "a chosen key is consumed";
    EXPECT_EQ(selection.resumed, 1);
    EXPECT_EQ(selection.result, ReplyTone::friendly);
    expectIdle();

    // The same kind of letter that was consumed a moment ago now reaches the window, which shows
    // that the monitor went away with the panel.
    QTest::keyClick(window.windowHandle(), Qt::Key_A);
    EXPECT_EQ(seen, 2) << "without a panel keys are left alone";
}

TEST_F(ToneSelectionTest, ClickingARowChoosesItsTone)
{
    PendingSelection selection;
    start(selection);
    ToneOptionButton* friendly = row(QStringLiteral("D"));
    ASSERT_NE(friendly, nullptr);
    EXPECT_EQ(friendly->label(), QStringLiteral("フレンドリー"));
    // The click goes straight to the row, with no grabbed key involved, yet it must resolve the
    // request and tidy up just as a key does.
    QTest::mouseClick(friendly, Qt::LeftButton);
    EXPECT_EQ(selection.resumed, 1);
    EXPECT_EQ(selection.result, ReplyTone::friendly);
    expectIdle();
}

TEST_F(ToneSelectionTest, HoverTintsTheRow)
{
    PendingSelection selection;
    start(selection);
    ToneOptionButton* polite = row(QStringLiteral("A"));
    ASSERT_NE(polite, nullptr);
    EXPECT_FALSE(polite->isHovered());
    // The enter and leave events are made by hand, so the result does not depend on where the real
    // pointer is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(polite, &enter);
    EXPECT_TRUE(polite->isHovered());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(polite, &leave);
    EXPECT_FALSE(polite->isHovered());
    m_manager->closePopup(std::nullopt);
}

TEST_F(ToneSelectionTest, SecondRequestCancelsTheFirstExactlyOnce)
{
    PendingSelection first;
    PendingSelection second;
    start(first);
    // A QPointer turns null when its object is deleted, which lets the test see the old panel go
    // without touching freed memory.
    QPointer<ToneSelectionPopup> firstPanel = m_manager->panel();
    start(second);
    EXPECT_EQ(first.resumed, 1);
    EXPECT_EQ(first.result, std::nullopt);
    EXPECT_EQ(second.resumed, 0);
    EXPECT_NE(m_manager->panel(), firstPanel.data()) << "each request builds its own panel";
    // Objects given to deleteLater are freed by the event loop, which does not run here, so the
    // pending deletions are carried out explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(firstPanel.isNull());

    // "b" settles the second request as casual. The three calls after it try a grabbed key, a
    // direct key and a close with another tone; none may resume a request again or replace the
    // result.
    m_grabber->press(QStringLiteral("b"));
    m_grabber->press(QStringLiteral("c")); // released already: never delivered
    m_manager->handleKeyEvent(QStringLiteral("c")); // a late key finds nothing pending
    m_manager->closePopup(ReplyTone::polite);
    EXPECT_EQ(first.resumed, 1);
    EXPECT_EQ(second.resumed, 1);
    EXPECT_EQ(second.result, ReplyTone::casual);
    expectIdle();
}

TEST_F(ToneSelectionTest, DestroyingTheManagerEndsThePendingRequest)
{
    PendingSelection selection;
    start(selection);
    // Whoever awaits the tone must still get an answer, here an empty one, or it would wait
    // forever.
    m_manager.reset();
    EXPECT_EQ(selection.resumed, 1);
    EXPECT_EQ(selection.result, std::nullopt);
}

TEST_F(ToneSelectionTest, PanelSitsAtTheTopCentreOfThePrimaryScreen)
{
    // With a compositor the window carries the shadow margin around the card; without one it
    // is the card alone, and must still be centred.
    const struct {
        bool compositing;
        int width;
    } cases[] = { { true, ToneSelectionPopup::kWidth }, { false, ToneSelectionPopup::kCardWidth } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.compositing ? "composited" : "opaque");
        // Set before the request starts, because the panel is built for the compositor state found
        // when it is shown.
        m_compositor->compositing = c.compositing;
        PendingSelection selection;
        start(selection);
        ToneSelectionPopup* panel = m_manager->panel();
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        EXPECT_EQ(panel->width(), c.width);
        EXPECT_EQ(panel->geometry().top(), area.top());
        // QRect::center() works in whole pixels, so the panel and the screen can round
        // differently: a width of 400 from 0 has its centre at 199, not 199.5. One pixel of
        // difference is therefore accepted.
        EXPECT_LE(std::abs(panel->geometry().center().x() - area.center().x()), 1);
        // Together these keep the keyboard focus, and with it the user's selected text, in the
        // window they were working in.
        EXPECT_TRUE(panel->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
        EXPECT_TRUE(panel->testAttribute(Qt::WA_ShowWithoutActivating));
        EXPECT_FALSE(panel->isActiveWindow());
        m_manager->closePopup(std::nullopt);
    }
}

// A compositor can start or stop while Quibly runs: each panel follows the desktop of the
// moment it is shown, and only the composited one is translucent.
TEST_F(ToneSelectionTest, EachShowingAsksWhetherACompositorRuns)
{
    const struct {
        bool compositing;
        ToneSelectionPopup::Surface surface;
    } showings[] = {
        { false, ToneSelectionPopup::Surface::opaque },
        { true, ToneSelectionPopup::Surface::composited },
        { false, ToneSelectionPopup::Surface::opaque },
    };
    for (const auto& showing : showings) {
        m_compositor->compositing = showing.compositing;
        const int queriesBefore = m_compositor->queries;
        PendingSelection selection;
        start(selection);
        ToneSelectionPopup* panel = m_manager->panel();
        // Only an increase is required, so the manager may ask more than once per showing, but it
        // may not reuse an old answer.
        EXPECT_GT(m_compositor->queries, queriesBefore);
        EXPECT_EQ(panel->surface(), showing.surface);
        EXPECT_EQ(panel->testAttribute(Qt::WA_TranslucentBackground), showing.compositing);
        m_manager->closePopup(std::nullopt);
    }
}

TEST_F(ToneSelectionTest, TextsPerLanguage)
{
    struct Case {
        AppLanguage language;
        const char* title;
        const char* hint;
    };
    const Case cases[] = {
        { AppLanguage::japanese, "トーンを選択", "Escでキャンセル" },
        { AppLanguage::english, "Select Tone", "Esc to cancel" },
        { AppLanguage::chinese, "选择语气", "按Esc取消" },
    };
    for (const Case& c : cases) {
        // The language is set before the panel is built, so this covers the texts a new panel
        // starts with, not a change while it is open.
        LocalizationService::shared().setCurrentLanguage(c.language);
        PendingSelection selection;
        start(selection);
        ToneSelectionPopup* panel = m_manager->panel();
        EXPECT_EQ(panel->findChild<QLabel*>(QStringLiteral("toneTitle"))->text(), QString::fromUtf8(c.title));
        EXPECT_EQ(panel->findChild<QLabel*>(QStringLiteral("toneCancelHint"))->text(), QString::fromUtf8(c.hint));
        QStringList shown;
        for (const ToneOptionButton* button : panel->findChildren<ToneOptionButton*>())
            shown << button->key() + QLatin1Char(' ') + button->label();
        // One list serves all three languages: the title and the hint are translated, but the row
        // labels stay Japanese. The order is checked as well, A to E.
        EXPECT_EQ(shown,
            (QStringList { QStringLiteral("A 丁寧"), QStringLiteral("B カジュアル"), QStringLiteral("C ビジネス"),
                QStringLiteral("D フレンドリー"), QStringLiteral("E テキストに合わせる") }));
        m_manager->closePopup(std::nullopt);
    }
}

TEST_F(ToneSelectionTest, ClosingWithNothingPendingOnlyTidiesUp)
{
    // Opens the panel without a request, so there is nobody to give the tone to. Closing must
    // still release everything, even though a tone is passed.
    m_manager->showPopup();
    EXPECT_TRUE(m_manager->hasMonitors());
    m_manager->closePopup(ReplyTone::business);
    expectIdle();
}

TEST_F(ToneSelectionTest, ReplacingTheSharedManagerEndsItsRequest)
{
    ToneSelectionManager::installShared(std::make_unique<ToneSelectionManager>(std::make_unique<KeyGrabberFake>()));
    ToneSelectionManager* first = &ToneSelectionManager::shared();
    EXPECT_EQ(&ToneSelectionManager::shared(), first);
    PendingSelection selection;
    // The fixture's start() works on m_manager, so the shared manager's request is started
    // directly.
    runSelection(*first, selection);
    // The first manager is not used after this point. What became of its request is read from the
    // selection, which belongs to the test.
    ToneSelectionManager::installShared(std::make_unique<ToneSelectionManager>(std::make_unique<KeyGrabberFake>()));
    EXPECT_EQ(selection.resumed, 1);
    EXPECT_EQ(selection.result, std::nullopt);
    EXPECT_FALSE(ToneSelectionManager::shared().hasPendingRequest());
}
