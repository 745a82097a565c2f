// Keeping the user's clipboard before the copy shortcut, against real X clipboard owners that
// are slow or silent: the UI thread keeps running, and what can be kept comes back.
#include "app/reply/ClipboardCopyCapture.h"
#include "platform/ClipboardTargetReader.h"
#include "support/AppLogCapture.h"
#include "support/GenerousLimits.h"
#include "support/SelectionHelperProcess.h"
#include "support/TestUtils.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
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

// The platform's reader, watched: whether the UI thread served a timer while a read of the
// owner was under way. A reader that blocked would leave the timer unserved until it returned.
class WatchedReader final : public ClipboardTargetReader {
public:
    WatchedReader()
        : m_reader(ClipboardTargetReader::createForPlatform())
    {
        m_ticker.setTimerType(Qt::PreciseTimer);
        m_ticker.setInterval(10);
        QObject::connect(&m_ticker, &QTimer::timeout, [this] {
            if (m_pending > 0)
                ++ticksWhileReading;
        });
        m_ticker.start();
    }

    bool hasOwner() override { return m_reader->hasOwner(); }
    QCoro::Task<Targets> targets(std::chrono::milliseconds timeout) override
    {
        ++m_pending;
        QCoro::Task<Targets> listing = m_reader->targets(timeout);
        Targets targets = co_await std::move(listing);
        --m_pending;
        co_return targets;
    }
    QCoro::Task<Data> read(QString target, qsizetype maxBytes, std::chrono::milliseconds timeout) override
    {
        ++m_pending;
        QCoro::Task<Data> reading = m_reader->read(target, maxBytes, timeout);
        Data data = co_await std::move(reading);
        --m_pending;
        co_return data;
    }

    int ticksWhileReading = 0;

private:
    std::unique_ptr<ClipboardTargetReader> m_reader;
    QTimer m_ticker;
    int m_pending = 0;
};

TEST(ClipboardSnapshotX11, TheUiKeepsRunningWhateverTheOwnerDoes)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    struct Case {
        const char* name;
        std::function<std::shared_ptr<void>()> makeOwner;
        // The text that comes back; nothing: the clipboard is left with the copy.
        std::optional<QString> restoredText;
        bool restoredImage;
        QString logged;
        // Generous where something is to be kept, so that a busy machine keeps it too; tiny
        // where the owner is not to be waited for.
        ClipboardCopyCapture::Limits limits;
    };
    auto helper = [](const char* option) {
        return [option]() -> std::shared_ptr<void> {
            auto process = std::make_shared<SelectionHelperProcess>(
                QStringLiteral("a window"), QString(), QString::fromLatin1(option));
            EXPECT_TRUE(process->waitReady());
            return process;
        };
    };
    using namespace std::chrono_literals;
    const ClipboardCopyCapture::Limits generous = GenerousLimits::clipboard();
    ClipboardCopyCapture::Limits smallImages = generous;
    smallImages.maxImageBytes = 64 * 1024;
    const ClipboardCopyCapture::Limits tiny { .targetTimeout = 50ms, .snapshotTimeout = 100ms };
    const std::vector<Case> cases = {
        { "a large image the owner converts when asked", helper("clipboard-image"),
            QStringLiteral("text beside the image"), true, QString(), generous },
        { "a large PNG ready to send", helper("clipboard-png"), QStringLiteral("text beside the image"), true,
            QString(), generous },
        { "a PNG over the size budget", helper("clipboard-png"), QStringLiteral("text beside the image"), false,
            QStringLiteral("⚠️ クリップボードの内容を保持できませんでした: "
                           "image/png（サイズ上限超過）"),
            smallImages },
        { "an owner that never answers", [] { return std::make_shared<SilentClipboardOwner>(); }, std::nullopt, false,
            QStringLiteral(
                "⚠️ クリップボードの内容を保持できませんでした: TARGETS（応答なし）"),
            tiny },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::shared_ptr<void> owner = c.makeOwner();
        WatchedReader reader;
        ClipboardCopyCapture capture(QGuiApplication::clipboard(), &reader, c.limits);
        const QString marker = ClipboardCopyCapture::makeMarker();
        AppLogCapture log;
        TestUtils::await(capture.keepPreviousContent(marker));
        // How long the UI may stall is the benchmark's figure (CaptureBench); here it only has
        // to have run at all while the owner was read.
        EXPECT_GT(reader.ticksWhileReading, 0);
        if (!c.logged.isEmpty()) {
            EXPECT_TRUE(log.lines().contains(c.logged)) << log.lines().join(QLatin1Char('\n')).toStdString();
        }

        // The copy shortcut's text replaces it, and the request ends without a reply.
        QGuiApplication::clipboard()->setText(QStringLiteral("copied"));
        EXPECT_EQ(capture.restorePreviousContent(marker, QStringLiteral("copied")), c.restoredText.has_value());
        EXPECT_EQ(QGuiApplication::clipboard()->text(), c.restoredText.value_or(QStringLiteral("copied")));
        const QByteArray png = QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("image/png"));
        EXPECT_EQ(png.startsWith("\x89PNG"), c.restoredImage) << png.size();
    }
}

} // namespace
