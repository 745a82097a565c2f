#include "app/reply/ClipboardCopyCapture.h"
#include "support/TestUtils.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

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

struct PollCase {
    const char* name;
    std::function<void(const QString& marker)> copy; // what the application "copies"
    int copyAfterMs;
    std::optional<QString> expected;
};

TEST_F(ClipboardCopyCaptureTest, PollingOutcomes)
{
    const std::vector<PollCase> cases = {
        { "copied text is taken", [](const QString&) { clipboard()->setText(QStringLiteral("hello")); }, 70,
            QStringLiteral("hello") },
        { "spaces only count as text", [](const QString&) { clipboard()->setText(QStringLiteral("   ")); }, 30,
            QStringLiteral("   ") },
        { "the marker itself is nothing copied", [](const QString& marker) { clipboard()->setText(marker); }, 30,
            std::nullopt },
        { "non-text data is nothing copied", [](const QString&) { putData(QStringLiteral("image/png"), "\x89PNG"); },
            30, std::nullopt },
        { "a copy after the last check is too late",
            [](const QString&) { clipboard()->setText(QStringLiteral("late")); }, 400, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString marker = ClipboardCopyCapture::makeMarker();
        fast.placeMarker(marker);
        QTimer::singleShot(c.copyAfterMs, clipboard(), [&] { c.copy(marker); });
        EXPECT_EQ(TestUtils::await(fast.pollClipboardForCopiedText(marker)), c.expected);
        fast.restorePreviousContent(marker);
    }
    // The late copy is left where it landed.
    TestUtils::waitUntil([] { return clipboard()->text() == QStringLiteral("late"); }, 1000);
    EXPECT_EQ(clipboard()->text(), QStringLiteral("late"));
}

TEST_F(ClipboardCopyCaptureTest, TextBeforeTheTenthCheckOfTheDefaultPolling)
{
    ClipboardCopyCapture capture(clipboard());
    const QString marker = ClipboardCopyCapture::makeMarker();
    capture.placeMarker(marker);
    QTimer::singleShot(900, clipboard(), [] { clipboard()->setText(QStringLiteral("just in time")); });
    EXPECT_EQ(TestUtils::await(capture.pollClipboardForCopiedText(marker)), QStringLiteral("just in time"));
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
