/*
 * Checks how clipboard content is set aside before a copy is made and put back afterwards, using
 * the real application clipboard. Each round follows the same order: make a marker, keep the
 * content under it, let a copy replace the clipboard, then restore with that marker and the text
 * the copy brought. The return value says whether the old content was put back. The cases cover
 * what may be overwritten, what is left out of the kept content and what happens when two rounds
 * overlap.
 */
#include "app/reply/ClipboardCopyCapture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

QClipboard* clipboard()
{
    return QGuiApplication::clipboard();
}

void putData(const QString& format, const QByteArray& data)
{
    // The clipboard takes ownership of the mime data, so it must not be deleted here or reused
    // after the call.
    auto* mime = new QMimeData;
    mime->setData(format, data);
    clipboard()->setMimeData(mime);
}

class ClipboardCopyCaptureTest : public ::testing::Test {
protected:
    // The clipboard is shared by the whole process, so content left by an earlier test has to go
    // before each one starts.
    void SetUp() override { clipboard()->clear(); }
    ClipboardCopyCapture capture { clipboard() };
};

TEST_F(ClipboardCopyCaptureTest, MarkerIsAnUpperCaseUuid)
{
    const QString marker = ClipboardCopyCapture::makeMarker();
    // The classes list A-F without a-f, so a marker with lower-case hex digits fails. The anchors
    // also rule out surrounding braces.
    static const QRegularExpression form(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    EXPECT_TRUE(form.match(marker).hasMatch()) << marker.toStdString();
    EXPECT_NE(marker, ClipboardCopyCapture::makeMarker());
}

TEST_F(ClipboardCopyCaptureTest, KeepingThePreviousContentWritesNothing)
{
    // HTML without plain text shows that the original formats are still in place after the call,
    // not just some text.
    putData(QStringLiteral("text/html"), "<b>old</b>");
    const QString marker = ClipboardCopyCapture::makeMarker();
    capture.keepPreviousContent(marker);
    EXPECT_TRUE(clipboard()->mimeData()->hasHtml());
    EXPECT_EQ(clipboard()->mimeData()->html(), QStringLiteral("<b>old</b>"));
}

TEST_F(ClipboardCopyCaptureTest, RestoresEveryFormatOverOurCopy)
{
    auto* mime = new QMimeData;
    mime->setText(QStringLiteral("previous"));
    mime->setHtml(QStringLiteral("<i>previous</i>"));
    clipboard()->setMimeData(mime);

    const QString marker = ClipboardCopyCapture::makeMarker();
    capture.keepPreviousContent(marker);
    clipboard()->setText(QStringLiteral("copied"));
    // The second argument is the text our copy is known to have brought. It equals what the
    // clipboard holds now, so replacing it loses nothing of the user's.
    EXPECT_TRUE(capture.restorePreviousContent(marker, QStringLiteral("copied")));
    EXPECT_EQ(clipboard()->text(), QStringLiteral("previous"));
    EXPECT_EQ(clipboard()->mimeData()->html(), QStringLiteral("<i>previous</i>"));
    // Kept content is used once.
    EXPECT_FALSE(capture.restorePreviousContent(marker, QStringLiteral("previous")));
}

TEST_F(ClipboardCopyCaptureTest, NothingCopiedLeavesTheClipboardToItsOwner)
{
    clipboard()->setText(QStringLiteral("previous"));
    const QString marker = ClipboardCopyCapture::makeMarker();
    capture.keepPreviousContent(marker);
    // With no change since the content was kept there is nothing to undo. The call reports false
    // and still drops the saved content, as the last check shows.
    EXPECT_FALSE(capture.restorePreviousContent(marker));
    EXPECT_EQ(clipboard()->text(), QStringLiteral("previous"));
    EXPECT_FALSE(capture.hasSavedContent());
}

TEST_F(ClipboardCopyCaptureTest, NeverOverwritesWhatWasCopiedMeanwhile)
{
    clipboard()->setText(QStringLiteral("previous"));
    const QString marker = ClipboardCopyCapture::makeMarker();
    capture.keepPreviousContent(marker);
    clipboard()->setText(QStringLiteral("the user's new copy"));
    // No copied text is passed, so the new clipboard content can't be recognised as ours and has
    // to stay.
    EXPECT_FALSE(capture.restorePreviousContent(marker));
    EXPECT_EQ(clipboard()->text(), QStringLiteral("the user's new copy"));
}

TEST_F(ClipboardCopyCaptureTest, TakesBackTheTextOurCopyBroughtButNothingElse)
{
    clipboard()->setText(QStringLiteral("previous"));
    const QString marker = ClipboardCopyCapture::makeMarker();
    capture.keepPreviousContent(marker);
    clipboard()->setText(QStringLiteral("copied selection"));
    EXPECT_TRUE(capture.restorePreviousContent(marker, QStringLiteral("copied selection")));
    EXPECT_EQ(clipboard()->text(), QStringLiteral("previous"));

    // Second round with the same marker: the clipboard changed after the keep just as before, but
    // now the text passed differs from what it holds, so the copy stays.
    capture.keepPreviousContent(marker);
    clipboard()->setText(QStringLiteral("copied selection"));
    EXPECT_FALSE(capture.restorePreviousContent(marker, QStringLiteral("another text")));
    EXPECT_EQ(clipboard()->text(), QStringLiteral("copied selection"));
}

TEST_F(ClipboardCopyCaptureTest, EmptyPreviousClipboardIsEmptyAgain)
{
    // SetUp left the clipboard empty. That counts as a state to return to, so the restore reports
    // true and removes "copied" instead of treating it as nothing saved.
    const QString marker = ClipboardCopyCapture::makeMarker();
    capture.keepPreviousContent(marker);
    clipboard()->setText(QStringLiteral("copied"));
    EXPECT_TRUE(capture.restorePreviousContent(marker, QStringLiteral("copied")));
    EXPECT_TRUE(clipboard()->text().isEmpty());
}

TEST_F(ClipboardCopyCaptureTest, PasswordManagerSecretsAreNotKept)
{
    auto* mime = new QMimeData;
    mime->setText(QStringLiteral("hunter2"));
    // This format marks the content as a password. It is dropped as a whole, plain text included,
    // and the restore then leaves an empty clipboard: neither "hunter2" nor "copied" remains.
    mime->setData(QStringLiteral("x-kde-passwordManagerHint"), "secret");
    clipboard()->setMimeData(mime);
    const QString marker = ClipboardCopyCapture::makeMarker();
    capture.keepPreviousContent(marker);
    clipboard()->setText(QStringLiteral("copied"));
    EXPECT_TRUE(capture.restorePreviousContent(marker, QStringLiteral("copied")));
    EXPECT_TRUE(clipboard()->text().isEmpty());
}

TEST_F(ClipboardCopyCaptureTest, OverlappingRequestsKeepTheUsersContent)
{
    clipboard()->setText(QStringLiteral("previous"));
    const QString first = ClipboardCopyCapture::makeMarker();
    capture.keepPreviousContent(first);
    // The second request starts while the first one still waits for its copy.
    const QString second = ClipboardCopyCapture::makeMarker();
    capture.keepPreviousContent(second);
    clipboard()->setText(QStringLiteral("second copy"));
    // The text matches, yet the first marker is refused because the second request has taken over.
    // Only the latest marker may restore, and it brings back "previous", which was on the
    // clipboard when both requests began.
    EXPECT_FALSE(capture.restorePreviousContent(first, QStringLiteral("second copy")));
    EXPECT_TRUE(capture.restorePreviousContent(second, QStringLiteral("second copy")));
    EXPECT_EQ(clipboard()->text(), QStringLiteral("previous"));
}

TEST_F(ClipboardCopyCaptureTest, OversizedFormatsAreNotKept)
{
    auto* mime = new QMimeData;
    mime->setText(QStringLiteral("small"));
    // One byte above the limit, the smallest size that must be refused. The limit drops this
    // format alone; the short text beside it is kept and comes back.
    mime->setData(QStringLiteral("application/x-big"), QByteArray(ClipboardCopyCapture::maxSavedBytes + 1, 'x'));
    clipboard()->setMimeData(mime);
    const QString marker = ClipboardCopyCapture::makeMarker();
    capture.keepPreviousContent(marker);
    clipboard()->setText(QStringLiteral("copied"));
    EXPECT_TRUE(capture.restorePreviousContent(marker, QStringLiteral("copied")));
    EXPECT_EQ(clipboard()->text(), QStringLiteral("small"));
    EXPECT_FALSE(clipboard()->mimeData()->hasFormat(QStringLiteral("application/x-big")));
}

} // namespace
