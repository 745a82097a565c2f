#include "app/reply/ClipboardCopyCapture.h"
#include "app/trigger/DoubleTapService.h"
#include "platform/desktop/AtspiSelectionReader.h"
#include "platform/desktop/SelectionReaderDesktop.h"
#include "platform/x11/FrontmostApplicationX11.h"
#include "platform/x11/ModifierMonitorX11.h"
#include "support/GenerousLimits.h"
#include "support/SelectionHelperWindow.h"
#include "support/TestUtils.h"
#include "support/fakes/DoubleTapClockFake.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

// Xlib's macros clash with gtest: include it last.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

// Starts the helper window and waits until it is active with its line edit focused.
// The selection helper window, started with this test's helper program.
class HelperWindow final : public SelectionHelperWindow {
public:
    HelperWindow(const QString& text, const QString& selected, bool accessible)
        : SelectionHelperWindow(QStringLiteral(SELECTION_HELPER), text, selected, accessible)
    {
    }
};

// The helper registers on the accessibility bus a moment after it shows.
std::optional<QString> readWhenRegistered(AtspiSelectionReader& reader)
{
    std::optional<QString> text;
    TestUtils::waitUntil(
        [&] {
            text = TestUtils::await(reader.readSelectedText());
            return text.has_value();
        },
        GenerousLimits::timeoutMs);
    return text;
}

using TestUtils::pause;

void tapControl(Display* display)
{
    const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
    for (bool press : { true, false })
        XTestFakeKeyEvent(display, control, press ? True : False, 0);
    XFlush(display);
}

TEST(SelectionCaptureX11, ReadsTheSelectionOverAtspi)
{
    HelperWindow helper(QStringLiteral("Hello  selected words  world"), QStringLiteral("  selected words  "), true);
    ASSERT_TRUE(helper.waitReady());
    AtspiSelectionReader reader(GenerousLimits::atspi(), nullptr);
    EXPECT_EQ(readWhenRegistered(reader), QStringLiteral("  selected words  "));
    EXPECT_EQ(TestUtils::await(reader.activeApplicationName()), QStringLiteral("selection_helper"));
}

TEST(SelectionCaptureX11, EmptySelectionReadsNothing)
{
    HelperWindow helper(QStringLiteral("nothing selected here"), QString(), true);
    ASSERT_TRUE(helper.waitReady());
    // Nothing selected is an answer, not a timeout: the generous budget costs nothing.
    AtspiSelectionReader reader(GenerousLimits::atspi(), nullptr);
    // The helper is on the accessibility bus and found as the active application...
    ASSERT_TRUE(TestUtils::waitUntil(
        [&] { return TestUtils::await(reader.activeApplicationName()) == QStringLiteral("selection_helper"); },
        GenerousLimits::timeoutMs));
    // ...and has nothing selected.
    EXPECT_EQ(TestUtils::await(reader.readSelectedText()), std::nullopt);

    // Once its text is selected (Control+A in the line edit), the same reader reads it.
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
    const KeyCode a = XKeysymToKeycode(display, XK_a);
    XTestFakeKeyEvent(display, control, True, 0);
    XTestFakeKeyEvent(display, a, True, 0);
    XTestFakeKeyEvent(display, a, False, 0);
    XTestFakeKeyEvent(display, control, False, 0);
    XSync(display, False);
    XCloseDisplay(display);
    EXPECT_TRUE(TestUtils::waitUntil(
        [&] { return TestUtils::await(reader.readSelectedText()) == QStringLiteral("nothing selected here"); },
        GenerousLimits::timeoutMs));
}

TEST(SelectionCaptureX11, DoubleTapThenSelection)
{
    HelperWindow helper(QStringLiteral("reply to this message please"), QStringLiteral("this message"), true);
    ASSERT_TRUE(helper.waitReady());
    SelectionReaderDesktop selection(GenerousLimits::selection());
    ASSERT_TRUE(
        readWhenRegistered(*std::make_unique<AtspiSelectionReader>(GenerousLimits::atspi(), nullptr)).has_value());

    ModifierMonitorX11 monitor;
    // A clock that stands still: the two taps are a double tap however late a busy machine
    // handles them.
    DoubleTapService service(&monitor, std::make_unique<DoubleTapClockFake>());
    int fires = 0;
    std::optional<QString> captured;
    service.onDoubleTap = [&] {
        ++fires;
        // As the pipeline does: the callback only starts the work.
        QTimer::singleShot(0, &service, [&] {
            [](SelectionReaderDesktop& s, std::optional<QString>& out) -> QCoro::Task<> {
                out = co_await s.readSelectedText();
            }(selection, captured);
        });
    };
    service.startMonitoring();
    ASSERT_TRUE(monitor.isRunning());

    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    tapControl(display);
    tapControl(display);
    XSync(display, False);
    EXPECT_TRUE(TestUtils::waitUntil([&] { return captured.has_value(); }, GenerousLimits::timeoutMs));
    XCloseDisplay(display);
    EXPECT_EQ(fires, 1);
    EXPECT_EQ(captured, QStringLiteral("this message"));
}

TEST(SelectionCaptureX11, CopyFallbackWithoutAccessibility)
{
    HelperWindow helper(QStringLiteral("copy me if you can"), QStringLiteral("copy me"), false);
    ASSERT_TRUE(helper.waitReady());
    // The helper is off the accessibility bus and owns no PRIMARY: nothing is read whatever the
    // budget, and the copy that comes ends its wait at once.
    SelectionReaderDesktop selection(GenerousLimits::selection());
    pause(300);
    EXPECT_EQ(TestUtils::await(selection.readSelectedText()), std::nullopt);

    QGuiApplication::clipboard()->setText(QStringLiteral("previous"));
    ClipboardCopyCapture capture(QGuiApplication::clipboard());
    const QString marker = ClipboardCopyCapture::makeMarker();
    TestUtils::await(capture.keepPreviousContent(marker));
    EXPECT_EQ(TestUtils::await(selection.copySelectedText()), QStringLiteral("copy me"));
    // The application's copy stays: restoring would destroy it.
    EXPECT_FALSE(capture.restorePreviousContent(marker));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("copy me"));
}

TEST(SelectionCaptureX11, FallbackThatFindsNothingLeavesTheClipboardAsItWas)
{
    HelperWindow helper(QStringLiteral("no selection in this one"), QString(), false);
    ASSERT_TRUE(helper.waitReady());
    SelectionReaderDesktop selection;

    QGuiApplication::clipboard()->setText(QStringLiteral("what the user had"));
    ClipboardCopyCapture capture(QGuiApplication::clipboard());
    const QString marker = ClipboardCopyCapture::makeMarker();
    TestUtils::await(capture.keepPreviousContent(marker));
    EXPECT_EQ(TestUtils::await(selection.copySelectedText()), std::nullopt);
    EXPECT_FALSE(capture.restorePreviousContent(marker));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("what the user had"));
}

TEST(SelectionCaptureX11, FrontmostApplicationFromItsDesktopEntry)
{
    HelperWindow helper(QStringLiteral("some text"), QString(), false);
    ASSERT_TRUE(helper.waitReady());
    QTemporaryDir dir;
    QFile entry(dir.filePath(QStringLiteral("selection_helper.desktop")));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=Selection Helper\n"
                "[Desktop Action New]\nName=Other\n");
    entry.close();
    FrontmostApplicationX11 withEntry(nullptr, DesktopEntryLookup({ dir.path() }));
    EXPECT_EQ(TestUtils::await(withEntry.frontmostApplicationName()), QStringLiteral("Selection Helper"));

    FrontmostApplicationX11 withoutEntry(nullptr, DesktopEntryLookup(QStringList {}));
    const QString fallback = TestUtils::await(withoutEntry.frontmostApplicationName());
    EXPECT_EQ(fallback.toLower(), QStringLiteral("selection_helper"));
}

} // namespace
