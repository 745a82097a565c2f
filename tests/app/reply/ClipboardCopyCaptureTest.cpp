/*
 * Checks how ClipboardCopyCapture keeps the clipboard's content before a copy and puts it back
 * afterwards. The usual path is keepPreviousContent with a fresh marker, a clipboard write
 * standing in for the copy, then restorePreviousContent with the same marker and the copied text.
 * Test content goes on the real QClipboard, while ClipboardTargetReaderFake plays the owner being
 * read: it can refuse, delay or never answer, and it records which targets were asked for. The
 * later tests overlap two requests, use up the time and size budgets, and end a request with
 * dropPreviousContent.
 */
#include "app/reply/ClipboardCopyCapture.h"
#include "support/AppLogCapture.h"
#include "support/TestUtils.h"
#include "support/fakes/ClipboardTargetReaderFake.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// Needs a running QGuiApplication, so the fixture, whose capture member calls this, can only be
// built after the application exists.
QClipboard* clipboard()
{
    return QGuiApplication::clipboard();
}

void putData(const QString& format, const QByteArray& data)
{
    auto* mime = new QMimeData;
    mime->setData(format, data);
    // The clipboard takes ownership of the object, so it is neither deleted here nor touched
    // afterwards. Everything previously on the clipboard is replaced.
    clipboard()->setMimeData(mime);
}

using Owner = ClipboardTargetReaderFake::Owner;

// Each test gets a fresh owner and capture, so kept content and recorded reads do not carry over.
// The clipboard itself belongs to the process and would, which is why SetUp clears it.
class ClipboardCopyCaptureTest : public ::testing::Test {
protected:
    void SetUp() override { clipboard()->clear(); }
    // Runs the keeping to its end before returning, so the clipboard write that follows in a test
    // cannot mix with the reading.
    void keep(const QString& marker) { TestUtils::await(capture.keepPreviousContent(marker)); }

    // The fake owner takes the per-format timeout only when it never answers; the whole
    // keeping's budget is generous so that a busy machine still reads every answering format.
    static ClipboardCopyCapture::Limits limits()
    {
        // Only the overall budget is changed. The size limits keep their defaults, and tests that
        // need them read them from capture.limits().
        ClipboardCopyCapture::Limits limits;
        limits.snapshotTimeout = std::chrono::seconds(60);
        return limits;
    }

    // Declared before capture, which holds its address: members are destroyed in reverse order, so
    // the owner outlives its user.
    ClipboardTargetReaderFake owner;
    ClipboardCopyCapture capture { clipboard(), &owner, limits() };
};

TEST_F(ClipboardCopyCaptureTest, MarkerIsAnUpperCaseUuid)
{
    const QString marker = ClipboardCopyCapture::makeMarker();
    static const QRegularExpression form(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    EXPECT_TRUE(form.match(marker).hasMatch()) << marker.toStdString();
    // Two requests can be open at once and are told apart only by marker, so two calls must not
    // give the same one.
    EXPECT_NE(marker, ClipboardCopyCapture::makeMarker());
}

TEST_F(ClipboardCopyCaptureTest, KeepingThePreviousContentWritesNothing)
{
    putData(QStringLiteral("text/html"), "<b>old</b>");
    const QString marker = ClipboardCopyCapture::makeMarker();
    keep(marker);
    // The marker identifies the request inside the capture and must not show up on the clipboard;
    // the old content stays as it was.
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
    keep(marker);
    // setText replaces the whole content, rich text included, so the HTML found after the restore
    // can only come from what was kept.
    clipboard()->setText(QStringLiteral("copied"));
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
    keep(marker);
    // With no copied text given and the clipboard unchanged, there is nothing to undo, hence
    // false. The request still ends here and its kept content is released.
    EXPECT_FALSE(capture.restorePreviousContent(marker));
    EXPECT_EQ(clipboard()->text(), QStringLiteral("previous"));
    EXPECT_FALSE(capture.hasSavedContent());
}

TEST_F(ClipboardCopyCaptureTest, NeverOverwritesWhatWasCopiedMeanwhile)
{
    clipboard()->setText(QStringLiteral("previous"));
    const QString marker = ClipboardCopyCapture::makeMarker();
    keep(marker);
    clipboard()->setText(QStringLiteral("the user's new copy"));
    // Without a copied text the capture cannot tell that the new content came from its own
    // request, so it leaves it alone.
    EXPECT_FALSE(capture.restorePreviousContent(marker));
    EXPECT_EQ(clipboard()->text(), QStringLiteral("the user's new copy"));
}

TEST_F(ClipboardCopyCaptureTest, TakesBackTheTextOurCopyBroughtButNothingElse)
{
    clipboard()->setText(QStringLiteral("previous"));
    const QString marker = ClipboardCopyCapture::makeMarker();
    keep(marker);
    clipboard()->setText(QStringLiteral("copied selection"));
    EXPECT_TRUE(capture.restorePreviousContent(marker, QStringLiteral("copied selection")));
    EXPECT_EQ(clipboard()->text(), QStringLiteral("previous"));

    // The restore above used up what was kept, so the same marker can start a new round. This time
    // the text passed differs from the one on the clipboard, and the restore must decline.
    keep(marker);
    clipboard()->setText(QStringLiteral("copied selection"));
    EXPECT_FALSE(capture.restorePreviousContent(marker, QStringLiteral("another text")));
    EXPECT_EQ(clipboard()->text(), QStringLiteral("copied selection"));
}

TEST_F(ClipboardCopyCaptureTest, EmptyPreviousClipboardIsEmptyAgain)
{
    const QString marker = ClipboardCopyCapture::makeMarker();
    keep(marker);
    clipboard()->setText(QStringLiteral("copied"));
    // An empty clipboard is a state worth restoring: the result is true and the copied text is
    // removed, although there was no data to put back.
    EXPECT_TRUE(capture.restorePreviousContent(marker, QStringLiteral("copied")));
    EXPECT_TRUE(clipboard()->text().isEmpty());
}

TEST_F(ClipboardCopyCaptureTest, PasswordManagerSecretsAreNotKept)
{
    auto* mime = new QMimeData;
    mime->setText(QStringLiteral("hunter2"));
    mime->setData(QStringLiteral("x-kde-passwordManagerHint"), "secret");
    clipboard()->setMimeData(mime);
    const QString marker = ClipboardCopyCapture::makeMarker();
    keep(marker);
    clipboard()->setText(QStringLiteral("copied"));
    // Hinted content is treated like an empty clipboard, not like a failed keeping: the restore
    // succeeds and leaves nothing behind, neither the secret nor the copied text.
    EXPECT_TRUE(capture.restorePreviousContent(marker, QStringLiteral("copied")));
    EXPECT_TRUE(clipboard()->text().isEmpty());
    // The secret itself was never asked for.
    EXPECT_FALSE(owner.reads.contains(QStringLiteral("UTF8_STRING")));
}

// What the owner offers, and how it answers, decides what comes back; what could not be kept
// is named in the log with the reason, and nothing else is read from the owner.
TEST_F(ClipboardCopyCaptureTest, KeepsTheFormatsThatMatterWithinTheirBudgets)
{
    // The bytes only have to come back unchanged; nothing here decodes them as an image.
    const QByteArray png = "\x89PNG small image";
    struct Case {
        const char* name;
        QList<QPair<QString, QByteArray>> offered;
        // Behaviour per format; a format without an entry answers normally.
        QHash<QString, Owner> owners;
        // How the owner answers the TARGETS request, which lists its formats and comes before any
        // of them is read.
        Owner targetsOwner;
        // Format -> data after the restore; empty: nothing was put back.
        QList<QPair<QString, QByteArray>> restored;
        // Names as the owner is asked for them, so plain text appears as UTF8_STRING and not as
        // text/plain.
        QStringList notRead;
        // The format and the reason only; the common start of the line is added at the check. An
        // empty list means that the keeping must log nothing.
        QStringList logged;
    };
    const QString text = QStringLiteral("text/plain");
    const QString html = QStringLiteral("text/html");
    const QString uris = QStringLiteral("text/uri-list");
    const QString pngType = QStringLiteral("image/png");
    const QString jpeg = QStringLiteral("image/jpeg");
    const QString bmp = QStringLiteral("image/bmp");
    const QString custom = QStringLiteral("application/x-editor-private");
    // One byte over the limit. The letter is ASCII, so the size stays the same when the text
    // passes through QString and back to UTF-8.
    const QByteArray hugeText(capture.limits().maxTextBytes + 1, 'a');
    // The order of the offered formats matters. In the first case the JPEG comes before the PNG,
    // yet the PNG is kept and the JPEG is not even read; in the second there is no PNG, so the BMP
    // wins by standing ahead of the JPEG.
    const std::vector<Case> cases = {
        { "text, rich text, files and the PNG of several images",
            { { text, "hello" }, { html, "<b>hello</b>" }, { uris, "file:///tmp/a.txt\r\n" }, { jpeg, "jpeg data" },
                { pngType, png }, { custom, "private" } },
            {}, Owner::answers,
            { { text, "hello" }, { html, "<b>hello</b>" }, { uris, "file:///tmp/a.txt\r\n" }, { pngType, png } },
            { jpeg, custom }, {} },
        { "without a PNG, the first image offered", { { bmp, "bmp data" }, { jpeg, "jpeg data" } }, {}, Owner::answers,
            { { bmp, "bmp data" } }, { jpeg }, {} },
        { "a refused format is left behind", { { text, "hello" }, { html, "<b>hello</b>" } },
            { { html, Owner::refuses } }, Owner::answers, { { text, "hello" } }, {},
            { QStringLiteral("text/html（提供を拒否）") } },
        { "an image that never comes is not waited for", { { text, "hello" }, { pngType, png } },
            { { pngType, Owner::neverAnswers } }, Owner::answers, { { text, "hello" } }, {},
            { QStringLiteral("image/png（応答なし）") } },
        { "a text over its budget", { { text, hugeText }, { html, "<p>short</p>" } }, {}, Owner::answers,
            { { html, "<p>short</p>" } }, {}, { QStringLiteral("UTF8_STRING（サイズ上限超過）") } },
        { "an owner that never lists its formats", { { text, "hello" } }, {}, Owner::neverAnswers, {},
            { QStringLiteral("UTF8_STRING") }, { QStringLiteral("TARGETS（応答なし）") } },
        { "only formats nobody would miss", { { custom, "private" } }, {}, Owner::answers, {}, { custom }, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* mime = new QMimeData;
        for (const auto& [format, data] : c.offered) {
            if (format == text)
                mime->setText(QString::fromUtf8(data));
            else
                mime->setData(format, data);
        }
        clipboard()->setMimeData(mime);
        owner.owners = c.owners;
        owner.targetsOwner = c.targetsOwner;
        // One fake serves all cases, so reads left from the previous case would spoil the notRead
        // checks.
        owner.reads.clear();
        AppLogCapture log;
        const QString marker = ClipboardCopyCapture::makeMarker();
        keep(marker);
        // Taken before the restore, so that only messages from the keeping are compared.
        const QStringList lines = log.lines();
        clipboard()->setText(QStringLiteral("copied"));
        // A restore succeeds only if at least one format was kept. When just the private format
        // was offered, the result is false and the copied text stays, unlike with a clipboard that
        // was empty from the start.
        EXPECT_EQ(capture.restorePreviousContent(marker, QStringLiteral("copied")), !c.restored.isEmpty());
        const QMimeData* now = clipboard()->mimeData();
        if (c.restored.isEmpty()) {
            EXPECT_EQ(clipboard()->text(), QStringLiteral("copied"));
        } else {
            QStringList formats;
            for (const auto& [format, data] : c.restored) {
                formats.append(format);
                EXPECT_EQ(format == text ? now->text().toUtf8() : now->data(format), data) << format.toStdString();
            }
            // The lists must match in content and order, so an extra format or a changed order
            // fails even when the data compared above is right.
            EXPECT_EQ(now->formats(), formats);
        }
        for (const QString& target : c.notRead)
            EXPECT_FALSE(owner.reads.contains(target)) << target.toStdString();
        for (const QString& line : c.logged)
            EXPECT_TRUE(lines.contains(
                QStringLiteral("⚠️ クリップボードの内容を保持できませんでした: ") + line))
                << lines.join(QLatin1Char('\n')).toStdString();
        // Formats passed over by choice, such as the JPEG beside a PNG, are not failures and must
        // not be logged.
        if (c.logged.isEmpty()) {
            EXPECT_TRUE(lines.isEmpty()) << lines.join(QLatin1Char('\n')).toStdString();
        }
    }
}

// A second double tap while the first one's keeping is still reading the owner: the owner is
// read once, and the content the second request puts back is the user's.
TEST_F(ClipboardCopyCaptureTest, ASecondRequestDuringTheKeepingSharesIt)
{
    clipboard()->setText(QStringLiteral("the user's"));
    // Makes each answer late enough that the first keeping is still reading when the second
    // starts.
    owner.delay = std::chrono::milliseconds(30);
    const QString first = ClipboardCopyCapture::makeMarker();
    const QString second = ClipboardCopyCapture::makeMarker();
    // A QCoro task starts running when it is called, not when it is awaited, so both keepings are
    // under way before the first await below.
    QCoro::Task<> firstKeeping = capture.keepPreviousContent(first);
    QCoro::Task<> secondKeeping = capture.keepPreviousContent(second);
    // The later request is awaited first, so it has to complete without anyone having awaited the
    // earlier one. Both must finish before the clipboard is written.
    TestUtils::await(std::move(secondKeeping));
    TestUtils::await(std::move(firstKeeping));
    // One listing for two requests shows that the second joined the running keeping and did not
    // begin its own.
    EXPECT_EQ(owner.reads.count(QStringLiteral("TARGETS")), 1);
    clipboard()->setText(QStringLiteral("selection"));
    capture.noteCopiedText(first, QStringLiteral("selection"));
    capture.noteCopiedText(second, QStringLiteral("selection"));
    // The text matches, but the second request still needs the kept content, so the first one only
    // steps back. The last request to end does the restoring.
    EXPECT_FALSE(capture.restorePreviousContent(first, QStringLiteral("selection")));
    EXPECT_TRUE(capture.restorePreviousContent(second, QStringLiteral("selection")));
    EXPECT_EQ(clipboard()->text(), QStringLiteral("the user's"));
}

TEST_F(ClipboardCopyCaptureTest, OverlappingRequestsKeepTheUsersContent)
{
    clipboard()->setText(QStringLiteral("previous"));
    const QString first = ClipboardCopyCapture::makeMarker();
    keep(first);
    // The second request starts while the first one still waits for its copy.
    const QString second = ClipboardCopyCapture::makeMarker();
    keep(second);
    clipboard()->setText(QStringLiteral("second copy"));
    // Declined although the text matches what is on the clipboard, because the second request is
    // still open.
    EXPECT_FALSE(capture.restorePreviousContent(first, QStringLiteral("second copy")));
    EXPECT_TRUE(capture.restorePreviousContent(second, QStringLiteral("second copy")));
    EXPECT_EQ(clipboard()->text(), QStringLiteral("previous"));
}

// A second double tap while the first request's copy is on the clipboard (its tone panel open):
// whichever way the two requests end, the user's own content is what comes back.
TEST_F(ClipboardCopyCaptureTest, ASecondRequestAfterTheFirstCopyKeepsTheUsersContent)
{
    struct Case {
        const char* name;
        bool secondCopies;
    };
    for (const Case& c : { Case { "second copies", true }, Case { "second copies nothing", false } }) {
        // Both cases run on the same capture, so the user's content is set again and each round
        // ends with its request closed by a restore.
        clipboard()->setText(QStringLiteral("the user's"));
        const QString first = ClipboardCopyCapture::makeMarker();
        keep(first);
        clipboard()->setText(QStringLiteral("first selection"));
        // Records this text as brought by the capture's own copy. The second keeping then finds it
        // on the clipboard and must not take it for the user's content.
        capture.noteCopiedText(first, QStringLiteral("first selection"));

        const QString second = ClipboardCopyCapture::makeMarker();
        keep(second);
        EXPECT_FALSE(capture.restorePreviousContent(first, QStringLiteral("first selection"))) << c.name;
        // Stays empty when the second request copies nothing, which is how restorePreviousContent
        // learns that there was no copy.
        std::optional<QString> copied;
        if (c.secondCopies) {
            clipboard()->setText(QStringLiteral("second selection"));
            copied = QStringLiteral("second selection");
            capture.noteCopiedText(second, *copied);
        }
        // True even without a second copy: the clipboard still holds "first selection", noted
        // earlier as the capture's own, so it may be replaced. In the test where nothing was
        // copied at all, the same call returns false.
        EXPECT_TRUE(capture.restorePreviousContent(second, copied)) << c.name;
        EXPECT_EQ(clipboard()->text(), QStringLiteral("the user's")) << c.name;
    }
}

TEST_F(ClipboardCopyCaptureTest, AfterAReplyTheNextRequestKeepsWhatIsThenOnTheClipboard)
{
    clipboard()->setText(QStringLiteral("the user's"));
    const QString first = ClipboardCopyCapture::makeMarker();
    keep(first);
    clipboard()->setText(QStringLiteral("selection"));
    capture.noteCopiedText(first, QStringLiteral("selection"));
    clipboard()->setText(QStringLiteral("the reply"));
    // Ends the request without writing to the clipboard: the reply stays there and the user's
    // older content is given up.
    capture.dropPreviousContent(first);
    EXPECT_FALSE(capture.hasSavedContent());

    const QString second = ClipboardCopyCapture::makeMarker();
    // With nothing saved any more, this reads the clipboard anew, so the reply is now the content
    // to bring back.
    keep(second);
    clipboard()->setText(QStringLiteral("another selection"));
    EXPECT_TRUE(capture.restorePreviousContent(second, QStringLiteral("another selection")));
    EXPECT_EQ(clipboard()->text(), QStringLiteral("the reply"));
}

TEST_F(ClipboardCopyCaptureTest, OversizedFormatsAreNotKept)
{
    auto* mime = new QMimeData;
    mime->setText(QStringLiteral("small"));
    mime->setData(QStringLiteral("application/x-big"), QByteArray(capture.limits().maxImageBytes + 1, 'x'));
    // One byte over the image limit. An oversized format is left out by itself; the small text
    // beside it is still kept and restored.
    mime->setData(QStringLiteral("image/png"), QByteArray(capture.limits().maxImageBytes + 1, 'x'));
    clipboard()->setMimeData(mime);
    const QString marker = ClipboardCopyCapture::makeMarker();
    keep(marker);
    clipboard()->setText(QStringLiteral("copied"));
    EXPECT_TRUE(capture.restorePreviousContent(marker, QStringLiteral("copied")));
    EXPECT_EQ(clipboard()->text(), QStringLiteral("small"));
    EXPECT_FALSE(clipboard()->mimeData()->hasFormat(QStringLiteral("application/x-big")));
    EXPECT_FALSE(clipboard()->mimeData()->hasFormat(QStringLiteral("image/png")));
}

// Formats not read when the keeping's own budget is spent are left behind unread, however
// willing the owner.
TEST_F(ClipboardCopyCaptureTest, NothingIsReadOnceTheKeepingsBudgetIsSpent)
{
    ClipboardCopyCapture::Limits spent;
    // A budget of zero is already used up when the first format would be read, so the outcome does
    // not depend on the speed of the machine.
    spent.snapshotTimeout = std::chrono::milliseconds(0);
    // Shares the fixture's owner, so the requests made by this capture show up in owner.reads.
    ClipboardCopyCapture hurried(clipboard(), &owner, spent);
    clipboard()->setText(QStringLiteral("previous"));
    AppLogCapture log;
    const QString marker = ClipboardCopyCapture::makeMarker();
    TestUtils::await(hurried.keepPreviousContent(marker));
    // The list of formats is still asked for, and exactly once; the text it names is not.
    EXPECT_EQ(owner.reads, QStringList { QStringLiteral("TARGETS") });
    EXPECT_TRUE(log.lines().contains(QStringLiteral(
        "⚠️ クリップボードの内容を保持できませんでした: UTF8_STRING（応答なし）")))
        << log.lines().join(QLatin1Char('\n')).toStdString();
    clipboard()->setText(QStringLiteral("copied"));
    // The clipboard had content but none of it could be kept, so the restore declines and leaves
    // the copied text in place rather than clearing it.
    EXPECT_FALSE(hurried.restorePreviousContent(marker, QStringLiteral("copied")));
    EXPECT_EQ(clipboard()->text(), QStringLiteral("copied"));
}

} // namespace
