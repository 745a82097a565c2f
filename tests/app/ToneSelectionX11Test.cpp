#include "app/ToneSelectionManager.h"
#include "app/ToneSelectionPopup.h"
#include "platform/KeyGrabber.h"

#include "support/TestUtils.h"

#include <QApplication>
#include <QLineEdit>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Types on the real display through XTest, as a user at the keyboard would.
void typeKey(const QString& key)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("key"), key});
    ASSERT_TRUE(xdotool.waitForFinished(5000));
    ASSERT_EQ(xdotool.exitCode(), 0) << xdotool.readAllStandardError().toStdString();
}

struct PendingSelection {
    int resumed = 0;
    std::optional<ReplyTone> result;
};

QCoro::Task<> runSelection(ToneSelectionManager& manager, PendingSelection& into)
{
    into.result = co_await manager.selectTone();
    ++into.resumed;
}

} // namespace

// The user's selection lives in another window that keeps focus; the letter that picks the
// tone must not also replace the selected text there.
TEST(ToneSelectionX11Test, PickedKeyNeverReachesTheFocusedWindow)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QLineEdit edit;
    edit.setText(QStringLiteral("Thanks for the report"));
    edit.resize(400, 40);
    edit.show();
    edit.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&edit));
    edit.setFocus();
    edit.selectAll();

    ToneSelectionManager manager(KeyGrabber::createForPlatform());
    PendingSelection selection;
    runSelection(manager, selection);
    ToneSelectionPopup* panel = manager.panel();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    QTest::qWait(200); // give the window manager its chance to (wrongly) focus the panel

    typeKey(QStringLiteral("c"));
    ASSERT_TRUE(TestUtils::waitUntil([&] { return selection.resumed > 0; }));
    EXPECT_EQ(selection.resumed, 1);
    EXPECT_EQ(selection.result, ReplyTone::business);
    QTest::qWait(100);
    EXPECT_EQ(edit.text(), QStringLiteral("Thanks for the report"));
    EXPECT_EQ(edit.selectedText(), QStringLiteral("Thanks for the report"));
    EXPECT_EQ(QGuiApplication::focusWindow(), edit.windowHandle());
    EXPECT_TRUE(edit.hasFocus());

    // Once the panel is gone the keys belong to the focused window again.
    typeKey(QStringLiteral("x"));
    EXPECT_TRUE(TestUtils::waitUntil([&] { return edit.text() == QStringLiteral("x"); }));
}

TEST(ToneSelectionX11Test, EscapeCancelsAndPanelNeverTakesFocus)
{
    QLineEdit edit;
    edit.setText(QStringLiteral("hello"));
    edit.show();
    edit.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&edit));
    edit.selectAll();

    ToneSelectionManager manager(KeyGrabber::createForPlatform());
    PendingSelection selection;
    runSelection(manager, selection);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(manager.panel()));
    QTest::qWait(200);
    EXPECT_FALSE(manager.panel()->isActiveWindow());
    EXPECT_EQ(QGuiApplication::focusWindow(), edit.windowHandle());

    typeKey(QStringLiteral("Escape"));
    ASSERT_TRUE(TestUtils::waitUntil([&] { return selection.resumed > 0; }));
    EXPECT_EQ(selection.result, std::nullopt);
    EXPECT_EQ(edit.text(), QStringLiteral("hello"));
    EXPECT_EQ(edit.selectedText(), QStringLiteral("hello")); // Escape did not reach it either
}
