#include "server/mail/MailMessage.h"

#include <QCryptographicHash>

#include "common/MailAddress.h"

#include <QLocale>
#include <QRandomGenerator>
#include <QTimeZone>

#include <algorithm>

namespace {

void requireAddress(const char* field, const QString& address)
{
    if (!MailAddress::isValid(address))
        throw MailMessageError(std::string("The ") + field + " address is not one valid e-mail address.");
}

bool isControlCharacter(QChar c)
{
    return c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() < 0xa0) || c == QChar::LineSeparator
        || c == QChar::ParagraphSeparator;
}

// A header holds one line: every control character (a line break above all) becomes a space.
// Refusing instead would let anyone who names a team make its mails fail for good.
QString oneLine(const QString& text)
{
    QString line = text;
    for (QChar& c : line) {
        if (isControlCharacter(c))
            c = QLatin1Char(' ');
    }
    return line;
}

bool isPrintableAscii(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return false;
    }
    return true;
}

QString randomHex(int bytes)
{
    QString text;
    for (int i = 0; i < bytes; ++i)
        text += QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(256), 2, 16, QLatin1Char('0'));
    return text;
}

// Base64 lines of at most 76 characters.
QByteArray base64Lines(const QByteArray& data)
{
    const QByteArray encoded = data.toBase64();
    QByteArray lines;
    for (qsizetype i = 0; i < encoded.size(); i += 76)
        lines += encoded.mid(i, 76) + "\r\n";
    return lines;
}

// The body in UTF-8 with CRLF line ends, in base64 lines.
QByteArray encodedBody(const QString& text)
{
    QString body = text;
    body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    body.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return base64Lines(body.toUtf8());
}

QByteArray part(const char* contentType, const QString& text)
{
    return QByteArray("Content-Type: ") + contentType + "; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n"
        + encodedBody(text);
}

// RFC 5322 name-addr: an ASCII name as a quoted string (every special character stays inside
// the quotes), any other as RFC 2047 encoded words, which a phrase may hold.
QByteArray fromHeader(const QString& name, const QString& address)
{
    if (name.isEmpty())
        return address.toUtf8();
    QByteArray phrase;
    if (isPrintableAscii(name) && !name.contains(QStringLiteral("=?"))) {
        phrase = "\"";
        for (const QChar c : name) {
            if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
                phrase += '\\';
            phrase += char(c.unicode());
        }
        phrase += "\"";
    } else {
        phrase = MailMessage::encodeSubject(name);
    }
    return phrase + " <" + address.toUtf8() + ">";
}

} // namespace

MailMessage MailMessage::create(const QString& from, const QString& to, const QString& subject, const QString& body,
    const QDateTime& date, const QString& messageDomain)
{
    requireAddress("sender", from);
    requireAddress("recipient", to);
    const QString domain = messageDomain.isEmpty() ? from.section(QLatin1Char('@'), 1) : messageDomain;
    if (!MailAddress::isValid(QStringLiteral("id@") + domain))
        throw MailMessageError("The message domain is not a host name.");

    MailMessage message;
    message.m_from = from;
    message.m_to = to;
    message.m_subject = oneLine(subject);
    message.m_body = body;
    message.m_date = date;
    message.m_domain = domain;
    message.m_messageId = QStringLiteral("<") + randomHex(16) + QStringLiteral("@") + domain + QStringLiteral(">");
    return message;
}

MailMessage MailMessage::withStableId(const QString& key) const
{
    // Hashed: whatever the key holds, the Message-ID stays within its grammar.
    const QByteArray digest = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
    MailMessage message = *this;
    message.m_messageId = QStringLiteral("<quibly.") + QString::fromLatin1(digest) + QStringLiteral("@") + m_domain
        + QStringLiteral(">");
    return message;
}

QByteArray MailMessage::formatDate(const QDateTime& date)
{
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    return english.toString(date.toTimeZone(QTimeZone::utc()), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss")).toLatin1()
        + " +0000";
}

QByteArray MailMessage::encodeSubject(const QString& subject)
{
    // Plain ASCII that fits one line needs no encoding; anything else goes as encoded words.
    // ("=?" is encoded too, so that no plain text reads as an encoded word.)
    if (isPrintableAscii(subject) && subject.size() <= 900 && !subject.contains(QStringLiteral("=?")))
        return subject.toLatin1();
    // Each encoded word stays within 75 characters: "=?UTF-8?B?" + 60 base64 characters + "?=",
    // i.e. at most 45 bytes of UTF-8, never cutting a character in two.
    constexpr qsizetype maxBytes = 45;
    QByteArrayList words;
    QByteArray chunk;
    for (qsizetype i = 0; i < subject.size(); ++i) {
        const bool pair = subject.at(i).isHighSurrogate() && i + 1 < subject.size();
        const QByteArray character = subject.mid(i, pair ? 2 : 1).toUtf8();
        if (pair)
            ++i;
        if (chunk.size() + character.size() > maxBytes) {
            words.append("=?UTF-8?B?" + chunk.toBase64() + "?=");
            chunk.clear();
        }
        chunk += character;
    }
    if (!chunk.isEmpty() || words.isEmpty())
        words.append("=?UTF-8?B?" + chunk.toBase64() + "?=");
    return words.join("\r\n ");
}

QByteArray MailMessage::toWireFormat() const
{
    QByteArray wire;
    wire += "From: " + fromHeader(m_fromName, m_from) + "\r\n";
    wire += "To: " + m_to.toUtf8() + "\r\n";
    wire += "Subject: " + encodeSubject(m_subject) + "\r\n";
    wire += "Date: " + formatDate(m_date) + "\r\n";
    wire += "Message-ID: " + m_messageId.toUtf8() + "\r\n";
    wire += "MIME-Version: 1.0\r\n";
    if (m_htmlBody.isEmpty())
        return wire + part("text/plain", m_body);
    // "-" is no base64 character: no line of a part can be taken for the boundary.
    const QByteArray boundary = "quibly-" + randomHex(12).toLatin1();
    wire += "Content-Type: multipart/alternative;\r\n boundary=\"" + boundary + "\"\r\n\r\n";
    wire += "--" + boundary + "\r\n" + part("text/plain", m_body);
    wire += "--" + boundary + "\r\n" + part("text/html", m_htmlBody);
    wire += "--" + boundary + "--\r\n";
    return wire;
}

MailMessage MailMessage::withSenderName(const QString& name) const
{
    if (std::any_of(name.cbegin(), name.cend(), isControlCharacter))
        throw MailMessageError("The sender's name holds a line break or another control character.");
    MailMessage message = *this;
    message.m_fromName = name;
    return message;
}

MailMessage MailMessage::withHtmlBody(const QString& html) const
{
    MailMessage message = *this;
    message.m_htmlBody = html;
    return message;
}
