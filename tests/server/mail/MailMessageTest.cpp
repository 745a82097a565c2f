// Outgoing messages: the address and header checks that keep a document's text from adding
// recipients or headers, and the wire form (encoded subject, date, base64 body).

#include "server/mail/MailMessage.h"
#include "common/MailAddress.h"
#include "server/mail/QueuedMail.h"
#include "support/smtp/SmtpSink.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTimeZone>

namespace {

// The instant is given nine hours ahead of UTC, so a Date header written from local time would
// differ from one written in UTC: 21:05:09 here is 12:05:09 there.
const QDateTime date(QDate(2026, 12, 17), QTime(21, 5, 9), QTimeZone(9 * 3600));

// The message as the sink would record it, for reading headers and body back.
SmtpSink::Message parsed(const MailMessage& message)
{
    // Only the data is filled in, from the wire form. The tests therefore see what a receiver
    // would parse, not the fields the message holds; the sink's record of envelope recipients
    // plays no part.
    SmtpSink::Message received;
    received.data = message.toWireFormat();
    return received;
}

} // namespace

// The validity check and the factory must agree: an address MailAddress refuses has to make create
// throw, as sender and as recipient alike, since both end up in headers.
TEST(MailMessage, AcceptsOnlyOneWellFormedAddress)
{
    // The refused forms are an empty string, a domain without a dot, lists split by comma or
    // semicolon, display names, angle brackets, quotes, comments, and control characters, even a
    // single line feed at the end.
    const QList<std::pair<QString, bool>> cases = {
        { "member@example.com", true },
        { "first.last+tag@mail.example.co.jp", true },
        { "", false },
        { "member@example", false },
        { "member.example.com", false },
        { "a@b.c, d@e.f", false },
        { "a@b.c,d@e.f", false },
        { "a@b.c;d@e.f", false },
        { "Member <a@b.c>", false },
        { "<a@b.c>", false },
        { "a@b.c>,<d@e.f", false },
        { "\"a\"@b.c", false },
        { "a@b.c (comment)", false },
        { "a@b.c\r\nBcc: spy@evil.example", false },
        { "a@b.c\n", false },
        { "a\t@b.c", false },
        { "a@b.c\x01", false },
    };
    for (const auto& [address, valid] : cases) {
        SCOPED_TRACE(address.toStdString());
        EXPECT_EQ(MailAddress::isValid(address), valid);
        if (valid) {
            EXPECT_NO_THROW(MailMessage::create(address, "to@example.com", "s", "b", date));
            EXPECT_NO_THROW(MailMessage::create("from@example.com", address, "s", "b", date));
        } else {
            EXPECT_THROW(MailMessage::create(address, "to@example.com", "s", "b", date), MailMessageError);
            EXPECT_THROW(MailMessage::create("from@example.com", address, "s", "b", date), MailMessageError);
        }
    }
}

// A subject is made from a team's name, which anyone may choose: a line break in it must
// neither add a header nor make the mail impossible to send.
TEST(MailMessage, ALineBreakInTheSubjectBecomesASpaceAndAddsNoHeader)
{
    // Each break character turns into one space, so CR LF leaves two and a lone CR or LF leaves
    // one. The Unicode separators U+2028 and U+0085 and the tab count as well. The last case takes
    // the same rule through a subject that isn't ASCII.
    const std::pair<QString, QString> cases[] = {
        { QStringLiteral("Hi\r\nBcc: spy@evil.example"), QStringLiteral("Hi  Bcc: spy@evil.example") },
        { QStringLiteral("Hi\nX: y"), QStringLiteral("Hi X: y") },
        { QStringLiteral("Hi\rX: y"), QStringLiteral("Hi X: y") },
        { QStringLiteral("Hi\u2028X: y"), QStringLiteral("Hi X: y") },
        { QStringLiteral("Hi\u0085X: y"), QStringLiteral("Hi X: y") },
        { QStringLiteral("Hi\tthere"), QStringLiteral("Hi there") },
        { QStringLiteral("チーム\r\nBcc: spy@evil.example"), QStringLiteral("チーム  Bcc: spy@evil.example") },
    };
    for (const auto& [subject, sent] : cases) {
        SCOPED_TRACE(subject.toStdString());
        const MailMessage message = MailMessage::create("from@example.com", "to@example.com", subject, "b", date);
        // The message itself already holds the flattened subject, so code that reads it before
        // sending sees the same text as the receiver.
        EXPECT_EQ(message.subject(), sent);
        const SmtpSink::Message received = parsed(message);
        EXPECT_EQ(received.subject(), sent);
        // The head ends at the first empty line. The searches include the preceding line feed
        // because "Bcc:" may rightly remain inside the subject's text; only at the start of a line
        // would it be a header.
        const QByteArray head = received.data.left(received.data.indexOf("\r\n\r\n"));
        EXPECT_FALSE(head.contains("\nBcc:")) << head.constData();
        EXPECT_FALSE(head.contains("\nX:")) << head.constData();
    }
}

TEST(MailMessage, WireFormatCarriesTheHeadersAndTheBodyIntact)
{
    // A lone dot would end the data of an SMTP transfer, and a leading dot has a meaning of its
    // own there. Both must come back unchanged, with line ends turned into CR LF.
    const QString body = QStringLiteral("こんにちは。\n.\n..a line that starts with dots\n\nQuibly");
    const MailMessage message = MailMessage::create(
        "noreply@quibly.example", "member@example.com", QStringLiteral("Plain subject"), body, date);
    const SmtpSink::Message wire = parsed(message);
    EXPECT_EQ(wire.header("From"), "noreply@quibly.example");
    EXPECT_EQ(wire.header("To"), "member@example.com");
    EXPECT_EQ(wire.header("Subject"), "Plain subject");
    EXPECT_EQ(wire.header("Date"), "Thu, 17 Dec 2026 12:05:09 +0000");
    EXPECT_TRUE(QString::fromLatin1(wire.header("Message-ID"))
                    .contains(QRegularExpression("^<[0-9a-f]{32}@quibly\\.example>$")));
    EXPECT_EQ(wire.header("Content-Type"), "text/plain; charset=UTF-8");
    EXPECT_EQ(wire.body(), QString(body).replace("\n", "\r\n"));
    // Splitting at the line feed leaves the CR on each line, so it counts towards the 78: 77
    // characters and the CR just pass.
    for (const QByteArray& line : message.toWireFormat().split('\n'))
        EXPECT_LE(line.size(), 78);
    // Equal arguments still give two ids, so a plain message's id can't be derived from its
    // contents alone.
    EXPECT_NE(MailMessage::create("a@b.cd", "c@d.ef", "s", "b", date).messageId(),
        MailMessage::create("a@b.cd", "c@d.ef", "s", "b", date).messageId());
}

// A comma or an angle bracket in the name must not read as a second address, so an ASCII name is
// quoted and its own quotes get a backslash. A name outside ASCII becomes an encoded word, which
// stands without quotes.
TEST(MailMessage, SenderNameGoesIntoTheFromAsANameAndAddress)
{
    const MailMessage plain = MailMessage::create("noreply@quibly.example", "member@example.com", "s", "b", date);
    const struct {
        QString name;
        QByteArray from;
    } cases[] = {
        { "Quibly", "\"Quibly\" <noreply@quibly.example>" },
        { "Quibly, Support <x@y.z>", "\"Quibly, Support <x@y.z>\" <noreply@quibly.example>" },
        { "Say \"hi\"", "\"Say \\\"hi\\\"\" <noreply@quibly.example>" },
        { QStringLiteral("クイブリー"),
            "=?UTF-8?B?" + QStringLiteral("クイブリー").toUtf8().toBase64() + "?= <noreply@quibly.example>" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(parsed(plain.withSenderName(c.name)).header("From"), c.from);
    }
    // Unlike a subject, a sender name with a line break is refused, not flattened.
    EXPECT_THROW(plain.withSenderName("Quibly\r\nBcc: spy@evil.example"), MailMessageError);
}

// Each attempt at one queued mail carries the same Message-ID (a receiver drops the copy of a mail
// the relay got twice); another mail carries another, and no key can break the header.
TEST(MailMessage, AQueuedMailKeepsOneMessageIdOverItsAttempts)
{
    // Each call builds a new message, as a later attempt would; only the key ties their ids
    // together.
    const auto attempt = [](const QString& key) {
        return MailMessage::create("noreply@quibly.example", "member@example.com", "s", "b", date).withStableId(key);
    };
    EXPECT_EQ(attempt("mail-1").messageId(), attempt("mail-1").messageId());
    EXPECT_NE(attempt("mail-1").messageId(), attempt("mail-2").messageId());
    // Whatever the key holds, even nothing, the id keeps its fixed shape of 32 hex digits, so no
    // character of the key reaches the header as it is.
    for (const QString& key : { QStringLiteral("mail-1"), QStringLiteral("a b>\r\nBcc: x@y.z"), QString() }) {
        const SmtpSink::Message wire = parsed(attempt(key));
        EXPECT_TRUE(QString::fromLatin1(wire.header("Message-ID"))
                        .contains(QRegularExpression("^<quibly\\.[0-9a-f]{32}@quibly\\.example>$")))
            << wire.header("Message-ID").toStdString();
        EXPECT_TRUE(wire.header("Bcc").isEmpty());
    }
}

// Both bodies of a multipart message come back whole, whatever they hold: a body line that
// looks like a boundary or the end of the data cannot end a part.
TEST(MailMessage, HtmlGoesAsTheAlternativeToThePlainText)
{
    // The bodies imitate the boundary's "quibly-" prefix, once as a separator and once in the
    // closing form with two more dashes.
    const QString text = QStringLiteral("こんにちは。\n--quibly-0\n.\nQuibly");
    const QString html = QStringLiteral("<p>こんにちは。</p>\n--quibly-0--\n<p>&lt;b&gt;</p>");
    const MailMessage message
        = MailMessage::create("noreply@quibly.example", "member@example.com", QStringLiteral("Subject"), text, date)
              .withHtmlBody(html);
    const SmtpSink::Message wire = parsed(message);
    EXPECT_TRUE(wire.header("Content-Type").startsWith("multipart/alternative; boundary=\"quibly-"))
        << wire.header("Content-Type").constData();
    EXPECT_EQ(wire.body(), QString(text).replace("\n", "\r\n"));
    EXPECT_EQ(wire.html(), QString(html).replace("\n", "\r\n"));
    for (const QByteArray& line : message.toWireFormat().split('\n'))
        EXPECT_LE(line.size(), 78);
}

TEST(MailMessage, NonAsciiSubjectIsEncodedInWholeCharacters)
{
    // The third subject mixes characters of three and four UTF-8 bytes: its first 40 alone take
    // 120 bytes, too many for one encoded word. The last is plain ASCII, but a reader would try to
    // decode it if it were sent as it stands.
    const QList<QString> subjects = {
        QStringLiteral("【Quibly】チーム「青空プロジェクト開発チーム」解散のお知らせ、ご確認ください"),
        QStringLiteral("Café"),
        QString(40, QChar(0x3042)) + QStringLiteral("😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀"),
        QStringLiteral("looks like =?UTF-8?B?encoded?="),
    };
    for (const QString& subject : subjects) {
        SCOPED_TRACE(subject.toStdString());
        const QByteArray encoded = MailMessage::encodeSubject(subject);
        for (const QByteArray& line : encoded.split('\n')) {
            // Trimming removes the CR and the folding space, leaving the encoded word, which may
            // have 75 characters. Its frame takes 12 of them, ten in front and two behind, and 60
            // of the other 63 can hold whole base64 groups: 45 bytes, or 15 three-byte characters.
            EXPECT_LE(line.trimmed().size(), 75);
            // Every encoded word decodes to whole UTF-8 characters on its own.
            const QByteArray payload = line.trimmed().mid(10).chopped(2);
            // Decoding replaces a broken sequence with U+FFFD, so a character cut in two would not
            // convert back to the same bytes.
            EXPECT_EQ(QString::fromUtf8(QByteArray::fromBase64(payload)).toUtf8(), QByteArray::fromBase64(payload));
        }
        const SmtpSink::Message wire = parsed(MailMessage::create("a@b.cd", "c@d.ef", subject, "b", date));
        EXPECT_EQ(wire.subject(), subject);
    }
}

TEST(QueuedMail, DocumentBecomesTheMessageOrIsRefused)
{
    const cloud::ValueMap message { { "subject", QStringLiteral("件名") }, { "text", QStringLiteral("本文") },
        { "html", QStringLiteral("<p>本文</p>") } };
    const MailMessage made = QueuedMail::toMessage(
        { { "to", QStringLiteral("member@example.com") }, { "message", message } }, "noreply@q.example", date);
    EXPECT_EQ(made.to(), QStringLiteral("member@example.com"));
    EXPECT_EQ(made.subject(), QStringLiteral("件名"));
    EXPECT_EQ(made.body(), QStringLiteral("本文"));
    EXPECT_EQ(made.htmlBody(), QStringLiteral("<p>本文</p>"));

    cloud::ValueMap injected = message;
    injected.insert("subject", QStringLiteral("件名\r\nBcc: spy@evil.example"));
    // In order: no recipient, two addresses in one string, a list as recipient, no message, and a
    // message without text. Each ends in the same exception type as a bad address given to create.
    const QList<cloud::ValueMap> refused = {
        { { "message", message } },
        { { "to", QStringLiteral("a@b.cd, e@f.gh") }, { "message", message } },
        { { "to", cloud::ValueList { QStringLiteral("a@b.cd") } }, { "message", message } },
        { { "to", QStringLiteral("a@b.cd") } },
        { { "to", QStringLiteral("a@b.cd") }, { "message", cloud::ValueMap { { "subject", QStringLiteral("s") } } } },
    };
    for (const cloud::ValueMap& document : refused)
        EXPECT_THROW(QueuedMail::toMessage(document, "noreply@q.example", date), MailMessageError);
    // A line break in the subject is no reason to fail the mail: it goes as one line.
    const MailMessage flattened = QueuedMail::toMessage(
        { { "to", QStringLiteral("a@b.cd") }, { "message", injected } }, "noreply@q.example", date);
    EXPECT_EQ(flattened.subject(), QStringLiteral("件名  Bcc: spy@evil.example"));
}
