// Keeping the user's clipboard before the copy shortcut, against real X clipboard owners that
// are slow or silent: the UI thread keeps running, and what can be kept comes back.
#include "app/reply/ClipboardCopyCapture.h"
#include "support/SelectionHelperProcess.h"
#include "support/AppLogCapture.h"
#include "support/TestUtils.h"
#include "support/UiStall.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// Xlib's macros clash with gtest and Qt: include it last.
#include <X11/Xlib.h>

namespace {

// A client that takes the CLIPBOARD and then never reads another event: every request to it
// goes unanswered.
class SilentClipboardOwner {
public:
    SilentClipboardOwner()
        : m_display(XOpenDisplay(nullptr))
    {
        const Window window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(m_display, XInternAtom(m_display, "CLIPBOARD", False), window, CurrentTime);
        XSync(m_display, False);
    }
    ~SilentClipboardOwner() { XCloseDisplay(m_display); }
    SilentClipboardOwner(const SilentClipboardOwner&) = delete;
    SilentClipboardOwner& operator=(const SilentClipboardOwner&) = delete;

private:
    Display* m_display;
};

// Far above the few milliseconds a kept clipboard costs, far below the seconds a blocking
// read of every format cost; the real figure is measured by the benchmark.
constexpr qint64 kStallBoundMs = 500;

TEST(ClipboardSnapshotX11, TheUiKeepsRunningWhateverTheOwnerDoes)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    struct Case {
        const char* name;
        std::function<std::shared_ptr<void>()> makeOwner;
        // The text that comes back; nothing: the clipboard is left with the copy.
        std::optional<QString> restoredText;
        // Whether the image comes back too; nothing: either way (an image converted on request
        // comes back only from an owner faster than the timeout).
        std::optional<bool> restoredImage;
        QString logged;
    };
    auto helper = [](const char* option) {
        return [option]() -> std::shared_ptr<void> {
            auto process = std::make_shared<SelectionHelperProcess>(
                QStringLiteral("a window"), QString(), QString::fromLatin1(option));
            EXPECT_TRUE(process->waitReady());
            return process;
        };
    };
    const std::vector<Case> cases = {
        { "a large image the owner converts when asked", helper("clipboard-image"),
            QStringLiteral("text beside the image"), std::nullopt, QString() },
        { "a large PNG ready to send", helper("clipboard-png"), QStringLiteral("text beside the image"), true,
            QString() },
        { "an owner that never answers", [] { return std::make_shared<SilentClipboardOwner>(); }, std::nullopt, false,
            QStringLiteral(
                "⚠️ クリップボードの内容を保持できませんでした: TARGETS（応答なし）") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::shared_ptr<void> owner = c.makeOwner();
        ClipboardCopyCapture capture(QGuiApplication::clipboard());
        const QString marker = ClipboardCopyCapture::makeMarker();
        AppLogCapture log;
        const qint64 stall = UiStall::longestWhile([&] { return capture.keepPreviousContent(marker); });
        EXPECT_LT(stall, kStallBoundMs);
        if (!c.logged.isEmpty()) {
            EXPECT_TRUE(log.lines().contains(c.logged)) << log.lines().join(QLatin1Char('\n')).toStdString();
        }

        // The copy shortcut's text replaces it, and the request ends without a reply.
        QGuiApplication::clipboard()->setText(QStringLiteral("copied"));
        EXPECT_EQ(capture.restorePreviousContent(marker, QStringLiteral("copied")), c.restoredText.has_value());
        EXPECT_EQ(QGuiApplication::clipboard()->text(), c.restoredText.value_or(QStringLiteral("copied")));
        const QByteArray png = QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("image/png"));
        if (c.restoredImage) {
            EXPECT_EQ(png.startsWith("\x89PNG"), *c.restoredImage) << png.size();
        }
    }
}

} // namespace
