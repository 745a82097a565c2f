#include "app/reply/ClipboardCopyCapture.h"
#include "support/TestUtils.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <map>
#include <vector>

using namespace std::chrono_literals;

namespace {

QClipboard* clipboard()
{
    return QGuiApplication::clipboard();
}

void putData(const QString& format, const QByteArray& data)
{
    auto* mime = new QMimeData;
    mime->setData(format, data);
    clipboard()->setMimeData(mime);
}

class ClipboardCopyCaptureTest : public ::testing::Test {
protected:
    void SetUp() override { clipboard()->clear(); }
    ClipboardCopyCapture fast { clipboard(), { 10, 20ms }, nullptr };
};

TEST_F(ClipboardCopyCaptureTest, MarkerIsAnUpperCaseUuid)
{
    const QString marker = ClipboardCopyCapture::makeMarker();
    static const QRegularExpression form(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    EXPECT_TRUE(form.match(marker).hasMatch()) << marker.toStdString();
    EXPECT_NE(marker, ClipboardCopyCapture::makeMarker());
}

TEST_F(ClipboardCopyCaptureTest, PlacesTheMarkerAsPlainText)
{
    putData(QStringLiteral("text/html"), "<b>old</b>");
    const QString marker = ClipboardCopyCapture::makeMarker();
    fast.placeMarker(marker);
    EXPECT_EQ(clipboard()->text(), marker);
    EXPECT_FALSE(clipboard()->mimeData()->hasHtml());
}

// The polling's waits, driven by the test: no time passes, and what an application copies
// happens during a given wait (counted from 1), that is just before the check that follows
// it. A copy planned for a wait after the last check never happens.
struct SteppedWaits {
    int waits = 0;
    std::vector<std::chrono::milliseconds> intervals;
    std::map<int, std::function<void()>> during;

    ClipboardCopyCapture::Polling polling(ClipboardCopyCapture::Polling base)
    {
        base.wait = [this](std::chrono::milliseconds interval) { return step(this, interval); };
        return base;
    }

private:
    static QCoro::Task<> step(SteppedWaits* self, std::chrono::milliseconds interval)
    {
        ++self->waits;
        self->intervals.push_back(interval);
        if (const auto it = self->during.find(self->waits); it != self->during.end())
            it->second();
        co_return;
    }
};

struct PollCase {
    const char* name;
    std::function<void(const QString& marker)> copy; // what the application "copies"
    int copyDuringWait;
    std::optional<QString> expected;
    int waits; // how many waits the polling took
};

TEST_F(ClipboardCopyCaptureTest, PollingOutcomes)
{
    const std::vector<PollCase> cases = {
        { "copied text is taken", [](const QString&) { clipboard()->setText(QStringLiteral("hello")); }, 4,
            QStringLiteral("hello"), 4 },
        { "spaces only count as text", [](const QString&) { clipboard()->setText(QStringLiteral("   ")); }, 2,
            QStringLiteral("   "), 2 },
        { "the marker itself is nothing copied", [](const QString& marker) { clipboard()->setText(marker); }, 2,
            std::nullopt, 10 },
        { "non-text data is nothing copied", [](const QString&) { putData(QStringLiteral("image/png"), "\x89PNG"); },
            2, std::nullopt, 10 },
        { "a copy before the last check is taken",
            [](const QString&) { clipboard()->setText(QStringLiteral("just in time")); }, 10,
            QStringLiteral("just in time"), 10 },
        { "a copy after the last check is too late",
            [](const QString&) { clipboard()->setText(QStringLiteral("late")); }, 11, std::nullopt, 10 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SteppedWaits waits;
        const QString marker = ClipboardCopyCapture::makeMarker();
        bool copied = false;
        waits.during[c.copyDuringWait] = [&] {
            copied = true;
            c.copy(marker);
        };
        ClipboardCopyCapture capture(clipboard(), waits.polling({ 10, 20ms }), nullptr);
        capture.placeMarker(marker);
        EXPECT_EQ(TestUtils::await(capture.pollClipboardForCopiedText(marker)), c.expected);
        EXPECT_EQ(waits.waits, c.waits);
        EXPECT_EQ(waits.intervals, std::vector<std::chrono::milliseconds>(waits.waits, 20ms));
        capture.restorePreviousContent(marker);
        if (!copied) {
            // The late copy lands after the polling gave up, and is left where it landed.
            c.copy(marker);
            QCoreApplication::processEvents();
            EXPECT_EQ(clipboard()->text(), QStringLiteral("late"));
        }
    }
}

// By default ten checks, one every 100 ms: text copied before the tenth is taken.
TEST_F(ClipboardCopyCaptureTest, TextBeforeTheTenthCheckOfTheDefaultPolling)
{
    SteppedWaits waits;
    waits.during[10] = [] { clipboard()->setText(QStringLiteral("just in time")); };
    ClipboardCopyCapture capture(clipboard(), waits.polling({}), nullptr);
    const QString marker = ClipboardCopyCapture::makeMarker();
    capture.placeMarker(marker);
    EXPECT_EQ(TestUtils::await(capture.pollClipboardForCopiedText(marker)), QStringLiteral("just in time"));
    EXPECT_EQ(waits.intervals, std::vector<std::chrono::milliseconds>(10, 100ms));
}

TEST_F(ClipboardCopyCaptureTest, RestoresEveryFormatWhenNothingWasCopied)
{
    auto* mime = new QMimeData;
    mime->setText(QStringLiteral("previous"));
    mime->setHtml(QStringLiteral("<i>previous</i>"));
    clipboard()->setMimeData(mime);

    const QString marker = ClipboardCopyCapture::makeMarker();
    fast.placeMarker(marker);
    EXPECT_EQ(TestUtils::await(fast.pollClipboardForCopiedText(marker)), std::nullopt);
    EXPECT_TRUE(fast.restorePreviousContent(marker));
    EXPECT_EQ(clipboard()->text(), QStringLiteral("previous"));
    EXPECT_EQ(clipboard()->mimeData()->html(), QStringLiteral("<i>previous</i>"));
    // Kept content is used once.
    EXPECT_FALSE(fast.restorePreviousContent(marker));
}

TEST_F(ClipboardCopyCaptureTest, NeverOverwritesWhatWasCopiedMeanwhile)
{
    clipboard()->setText(QStringLiteral("previous"));
    const QString marker = ClipboardCopyCapture::makeMarker();
    fast.placeMarker(marker);
    clipboard()->setText(QStringLiteral("the user's new copy"));
    EXPECT_FALSE(fast.restorePreviousContent(marker));
    EXPECT_EQ(clipboard()->text(), QStringLiteral("the user's new copy"));
}

TEST_F(ClipboardCopyCaptureTest, TakesBackTheTextOurCopyBroughtButNothingElse)
{
    clipboard()->setText(QStringLiteral("previous"));
    const QString marker = ClipboardCopyCapture::makeMarker();
    fast.placeMarker(marker);
    clipboard()->setText(QStringLiteral("copied selection"));
    EXPECT_TRUE(fast.restorePreviousContent(marker, QStringLiteral("copied selection")));
    EXPECT_EQ(clipboard()->text(), QStringLiteral("previous"));

    fast.placeMarker(marker);
    clipboard()->setText(QStringLiteral("copied selection"));
    EXPECT_FALSE(fast.restorePreviousContent(marker, QStringLiteral("another text")));
    EXPECT_EQ(clipboard()->text(), QStringLiteral("copied selection"));
}

TEST_F(ClipboardCopyCaptureTest, EmptyPreviousClipboardLeavesNoMarker)
{
    const QString marker = ClipboardCopyCapture::makeMarker();
    fast.placeMarker(marker);
    EXPECT_TRUE(fast.restorePreviousContent(marker));
    EXPECT_TRUE(clipboard()->text().isEmpty());
}

TEST_F(ClipboardCopyCaptureTest, PasswordManagerSecretsAreNotKept)
{
    auto* mime = new QMimeData;
    mime->setText(QStringLiteral("hunter2"));
    mime->setData(QStringLiteral("x-kde-passwordManagerHint"), "secret");
    clipboard()->setMimeData(mime);
    const QString marker = ClipboardCopyCapture::makeMarker();
    fast.placeMarker(marker);
    EXPECT_TRUE(fast.restorePreviousContent(marker));
    EXPECT_TRUE(clipboard()->text().isEmpty());
}

TEST_F(ClipboardCopyCaptureTest, OverlappingRequestsKeepTheUsersContent)
{
    clipboard()->setText(QStringLiteral("previous"));
    const QString first = ClipboardCopyCapture::makeMarker();
    fast.placeMarker(first);
    const QString second = ClipboardCopyCapture::makeMarker();
    fast.placeMarker(second);
    // The first request gives up while the second one's marker is on the clipboard.
    EXPECT_FALSE(fast.restorePreviousContent(first));
    EXPECT_TRUE(fast.restorePreviousContent(second));
    EXPECT_EQ(clipboard()->text(), QStringLiteral("previous"));
}

TEST_F(ClipboardCopyCaptureTest, OversizedFormatsAreNotKept)
{
    auto* mime = new QMimeData;
    mime->setText(QStringLiteral("small"));
    mime->setData(QStringLiteral("application/x-big"), QByteArray(ClipboardCopyCapture::maxSavedBytes + 1, 'x'));
    clipboard()->setMimeData(mime);
    const QString marker = ClipboardCopyCapture::makeMarker();
    fast.placeMarker(marker);
    EXPECT_TRUE(fast.restorePreviousContent(marker));
    EXPECT_EQ(clipboard()->text(), QStringLiteral("small"));
    EXPECT_FALSE(clipboard()->mimeData()->hasFormat(QStringLiteral("application/x-big")));
}

TEST_F(ClipboardCopyCaptureTest, PollingEndsWhenTheOwnerIsGone)
{
    auto capture = std::make_unique<ClipboardCopyCapture>(clipboard());
    const QString marker = ClipboardCopyCapture::makeMarker();
    capture->placeMarker(marker);
    auto task = capture->pollClipboardForCopiedText(marker);
    capture.reset();
    clipboard()->setText(QStringLiteral("copied after the owner went away"));
    EXPECT_EQ(TestUtils::await(std::move(task)), std::nullopt);
}

} // namespace
