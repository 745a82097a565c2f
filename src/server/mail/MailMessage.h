#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <stdexcept>

// Thrown when a message cannot be built: a bad address.
// The text names the field, never its whole value.
class MailMessageError final : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// One outgoing e-mail to exactly one recipient: plain text, or plain text and HTML as two
// alternatives of one message. Every value is checked when the
// message is made, so a message that exists can be put on the wire as it is.
class MailMessage final {
public:
    // Throws MailMessageError for an address that fails MailAddress::isValid (which also refuses
    // a list of addresses). A line break or another control character in the subject becomes a
    // space: the subject is one header line whatever it was made from.
    // `messageDomain` names the sender's host in the Message-ID (the domain of `from` when empty).
    static MailMessage create(const QString& from, const QString& to, const QString& subject, const QString& body,
        const QDateTime& date, const QString& messageDomain = {});

    const QString& from() const { return m_from; }
    const QString& to() const { return m_to; }
    const QString& subject() const { return m_subject; }
    const QString& body() const { return m_body; }
    // Empty: a plain-text message.
    const QString& htmlBody() const { return m_htmlBody; }
    // The same message with `html` as the alternative to the plain text for readers that show
    // markup; the plain text stays for those that do not.
    MailMessage withHtmlBody(const QString& html) const;
    // The same message with a display name in its From (`Quibly <quibly@example.com>`); empty:
    // the address alone. Throws MailMessageError for a name with a line break.
    MailMessage withSenderName(const QString& name) const;
    const QString& senderName() const { return m_fromName; }
    const QDateTime& date() const { return m_date; }
    const QString& messageId() const { return m_messageId; }
    // The same message with a Message-ID made from `key` (the queued mail's id) instead of a
    // random one: every attempt to send one queued mail carries the same Message-ID, so that a
    // receiver can drop a copy the relay got twice.
    MailMessage withStableId(const QString& key) const;

    // The whole message in Internet message format with CRLF line ends: From, To, Subject
    // (RFC 2047 "B" encoded words when not ASCII, folded), Date, Message-ID, MIME headers, then
    // the UTF-8 body in base64, so no body line can be taken for the end of the data. With an
    // HTML body: multipart/alternative, the plain text first, each part in base64.
    QByteArray toWireFormat() const;

    // "Thu, 17 Dec 2026 12:05:09 +0000": the Date header of an instant, in UTC.
    static QByteArray formatDate(const QDateTime& date);
    // The Subject header's value as it goes on the wire (without "Subject: ").
    static QByteArray encodeSubject(const QString& subject);

private:
    MailMessage() = default;

    QString m_from;
    QString m_fromName;
    QString m_to;
    QString m_subject;
    QString m_body;
    QString m_htmlBody;
    QDateTime m_date;
    QString m_messageId;
    QString m_domain;
};
