/*
 * Speaks the server side of SMTP on a loopback socket from one background thread and keeps what
 * clients sent. The constructor opens the listener and the wake pipe before it starts that thread;
 * serve() then accepts a client, handle() runs its whole dialogue, and only afterwards is the next
 * one accepted. Tests share the replies, the pause point, the messages and the logins with the
 * thread under m_mutex, and a byte in the wake pipe gets it out of a blocking poll at shutdown.
 * The Message methods work on the stored raw data: header() is their base, and the body readers
 * treat each part of a multipart message as a small message of its own.
 */
#include "support/smtp/SmtpSink.h"

#include <QRegularExpression>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <stdexcept>

namespace {

// One client connection: reads CRLF lines, writes replies. Gives up when the peer closes or
// the sink is stopped (the wake pipe becomes readable).
class Connection final {
public:
    Connection(int socket, int wake)
        : m_socket(socket)
        , m_wake(wake)
    {
    }

    // Takes one line off the front of m_buffer, without its CRLF, and receives more only when no
    // complete line is there. Bytes after the CRLF stay for the next call, so a client may send
    // several lines in one packet, or one line in several.
    bool readLine(QByteArray& line)
    {
        for (;;) {
            const qsizetype end = m_buffer.indexOf("\r\n");
            if (end >= 0) {
                line = m_buffer.left(end);
                m_buffer.remove(0, end + 2);
                return true;
            }
            pollfd fds[2] = { { m_socket, POLLIN, 0 }, { m_wake, POLLIN, 0 } };
            // The timeout of -1 waits without limit, so the wake pipe is the way out while a
            // client stays connected and says nothing.
            if (poll(fds, 2, -1) <= 0 || (fds[1].revents & POLLIN))
                return false;
            char chunk[4096];
            const ssize_t got = recv(m_socket, chunk, sizeof chunk, 0);
            if (got <= 0)
                return false;
            m_buffer.append(chunk, got);
        }
    }

    void reply(const QByteArray& text)
    {
        const QByteArray line = text + "\r\n";
        qsizetype sent = 0;
        while (sent < line.size()) {
            // send() may take only part of the line, hence the loop over what is left.
            // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
            // SIGPIPE could end the whole test process.
            const ssize_t n
                = ::send(m_socket, line.constData() + sent, static_cast<size_t>(line.size() - sent), MSG_NOSIGNAL);
            if (n <= 0)
                return;
            sent += n;
        }
    }

private:
    int m_socket;
    int m_wake;
    QByteArray m_buffer;
};

QString addressIn(const QByteArray& command)
{
    const qsizetype open = command.indexOf('<');
    const qsizetype close = command.lastIndexOf('>');
    return open >= 0 && close > open ? QString::fromUtf8(command.mid(open + 1, close - open - 1)) : QString();
}

} // namespace

// Looks only above the first blank line, or through all the data when there is none. The name
// matches in either case, and continuation lines are appended with their leading blank kept:
// "Subject: one" followed by " two" gives "one two". The first line that is not a continuation
// ends the search, so a later header of the same name is not reached.
QByteArray SmtpSink::Message::header(const QByteArray& name) const
{
    const qsizetype end = data.indexOf("\r\n\r\n");
    const QList<QByteArray> lines = data.left(end < 0 ? data.size() : end).split('\n');
    QByteArray value;
    bool inside = false;
    for (QByteArray line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (inside && (line.startsWith(' ') || line.startsWith('\t'))) {
            value += line;
            continue;
        }
        if (inside)
            break;
        if (line.toLower().startsWith(name.toLower() + ":")) {
            value = line.mid(name.size() + 1).trimmed();
            inside = true;
        }
    }
    return value;
}

QString SmtpSink::Message::subject() const
{
    static const QRegularExpression word(
        QStringLiteral("=\\?UTF-8\\?B\\?([A-Za-z0-9+/=]*)\\?=\\s*"), QRegularExpression::CaseInsensitiveOption);
    const QString raw = QString::fromUtf8(header("Subject"));
    if (!raw.startsWith(QStringLiteral("=?")))
        return raw;
    QByteArray decoded;
    // The bytes of all words are joined before the UTF-8 decoding below, so a character whose
    // bytes are split between two encoded words still comes out whole.
    for (const QRegularExpressionMatch& match : word.globalMatch(raw))
        decoded += QByteArray::fromBase64(match.captured(1).toLatin1());
    return QString::fromUtf8(decoded);
}

namespace {

// The decoded body of one MIME entity (headers, blank line, body).
QString entityBody(const QByteArray& entity)
{
    SmtpSink::Message part;
    part.data = entity;
    const qsizetype end = entity.indexOf("\r\n\r\n");
    const QByteArray raw = end < 0 ? QByteArray() : entity.mid(end + 4);
    if (part.header("Content-Transfer-Encoding").toLower() == "base64")
        return QString::fromUtf8(QByteArray::fromBase64(QByteArray(raw).replace("\r\n", "")));
    return QString::fromUtf8(raw);
}

// The part of a multipart message whose type starts with `type`; absent when there is none.
std::optional<QString> partBody(const SmtpSink::Message& message, const QByteArray& type)
{
    const QByteArray contentType = message.header("Content-Type");
    const qsizetype at = contentType.indexOf("boundary=\"");
    if (!contentType.toLower().startsWith("multipart/") || at < 0)
        return std::nullopt;
    // 10 is the length of boundary=" including the quote, so start is the first character of the
    // value. With boundary="b1" the delimiter to look for becomes "--b1".
    const qsizetype start = at + 10;
    const QByteArray boundary = "--" + contentType.mid(start, contentType.indexOf('"', start) - start);
    QList<QByteArray> pieces;
    qsizetype from = message.data.indexOf(boundary + "\r\n");
    while (from >= 0) {
        from += boundary.size() + 2;
        const qsizetype next = message.data.indexOf("\r\n" + boundary, from);
        if (next < 0)
            break;
        // The + 2 keeps the CRLF that precedes the next delimiter. A part with headers and no
        // content needs it: that CRLF completes the blank line by which entityBody() finds the end
        // of the headers.
        pieces.append(message.data.mid(from, next - from + 2));
        // next + 2 is where the delimiter just found begins, so it can open the following part.
        // The closing delimiter has "--" instead of CRLF after the boundary, so it does not match
        // and the loop ends.
        from = message.data.indexOf(boundary + "\r\n", next + 2);
    }
    for (const QByteArray& piece : pieces) {
        SmtpSink::Message part;
        part.data = piece;
        if (part.header("Content-Type").toLower().startsWith(type))
            return entityBody(piece);
    }
    return std::nullopt;
}

} // namespace

QString SmtpSink::Message::body() const
{
    // A message that is not multipart, or has no text/plain part, falls back to everything below
    // its own headers.
    return partBody(*this, "text/plain").value_or(entityBody(data));
}

QString SmtpSink::Message::html() const
{
    return partBody(*this, "text/html").value_or(QString());
}

SmtpSink::SmtpSink()
{
    m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    socklen_t length = sizeof address;
    // The port in address is still zero here, so the system picks a free one at bind; getsockname
    // then overwrites address with the port chosen. The || chain stops at the first step that
    // fails.
    if (m_listener < 0 || bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || listen(m_listener, 8) != 0 || getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0
        || pipe(m_wakePipe) != 0)
        throw std::runtime_error("The SMTP sink cannot listen on loopback.");
    m_port = ntohs(address.sin_port);
    // Started last, because serve() uses the listener and the wake pipe without taking the lock.
    m_thread = std::thread([this] { serve(); });
}

// The thread can be blocked in two ways and each needs its own signal: m_stopping with the notify
// ends a wait in pauseIfAt(), and the byte in the pipe ends a poll. The descriptors are closed
// only after the join, so the thread cannot use a closed or reused one.
SmtpSink::~SmtpSink()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_pauseChanged.notify_all();
    const char stop = 's';
    // Nobody reads this byte, so the pipe stays readable: the poll in readLine() ends on it, and
    // the next poll in serve() does too.
    [[maybe_unused]] const ssize_t written = write(m_wakePipe[1], &stop, 1);
    m_thread.join();
    close(m_listener);
    close(m_wakePipe[0]);
    close(m_wakePipe[1]);
}

void SmtpSink::refuseAt(Stage stage, const QByteArray& reply)
{
    const std::lock_guard lock(m_mutex);
    (stage == Stage::rcpt ? m_rcptReply : m_dataReply) = reply;
}

void SmtpSink::pauseAt(Pause pause)
{
    {
        const std::lock_guard lock(m_mutex);
        m_pause = pause;
    }
    // Wakes a thread stopped at the former point; it checks m_pause again and goes on if the point
    // has changed.
    m_pauseChanged.notify_all();
}

int SmtpSink::pauses() const
{
    const std::lock_guard lock(m_mutex);
    return m_pauses;
}

void SmtpSink::pauseIfAt(Pause point)
{
    std::unique_lock lock(m_mutex);
    if (m_pause != point)
        return;
    // Counted before the wait, so a test can poll pauses() to learn that the sink has reached the
    // point. The wait gives up the mutex, which lets the test call messages() or release()
    // meanwhile.
    ++m_pauses;
    m_pauseChanged.wait(lock, [&] { return m_pause != point || m_stopping; });
}

QList<SmtpSink::Message> SmtpSink::messages() const
{
    const std::lock_guard lock(m_mutex);
    return m_messages;
}

QStringList SmtpSink::logins() const
{
    const std::lock_guard lock(m_mutex);
    return m_logins;
}

void SmtpSink::serve()
{
    for (;;) {
        pollfd fds[2] = { { m_listener, POLLIN, 0 }, { m_wakePipe[0], POLLIN, 0 } };
        if (poll(fds, 2, -1) <= 0 || (fds[1].revents & POLLIN))
            return;
        const int client = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        handle(client);
        close(client);
    }
}

void SmtpSink::handle(int client)
{
    Connection connection(client, m_wakePipe[0]);
    QByteArray line;
    // Read once per connection: a change by setSilent() applies to clients handled from then on. A
    // silent connection is still drained until the client closes it or the sink stops.
    if (m_silent) {
        while (connection.readLine(line)) { }
        return;
    }
    connection.reply("220 sink.test ESMTP");
    Message message;
    while (connection.readLine(line)) {
        const QByteArray verb = line.left(4).toUpper();
        if (verb == "EHLO" || verb == "HELO") {
            connection.reply("250-sink.test");
            connection.reply("250 AUTH PLAIN LOGIN");
        } else if (verb == "AUTH") {
            QByteArray response = line.mid(11).trimmed(); // "AUTH PLAIN <initial response>"
            if (line.toUpper().startsWith("AUTH LOGIN")) {
                QByteArray user;
                connection.reply("334 VXNlcm5hbWU6");
                connection.readLine(user);
                connection.reply("334 UGFzc3dvcmQ6");
                connection.readLine(response);
                const std::lock_guard lock(m_mutex);
                m_logins.append(
                    QString::fromUtf8(QByteArray::fromBase64(user) + ":" + QByteArray::fromBase64(response)));
            } else {
                // A client may send AUTH PLAIN without the initial response; an empty challenge
                // then asks for it on a line of its own.
                if (response.isEmpty()) {
                    connection.reply("334 ");
                    connection.readLine(response);
                }
                // The decoded PLAIN response is an authorization identity, the user and the
                // password, separated by NUL bytes. An empty identity gives the parts "", "user",
                // "pass", recorded as "user:pass"; value() gives an empty string for a part that
                // is absent.
                const QList<QByteArray> parts = QByteArray::fromBase64(response).split('\0');
                const std::lock_guard lock(m_mutex);
                m_logins.append(QString::fromUtf8(parts.value(1) + ":" + parts.value(2)));
            }
            connection.reply("235 2.7.0 Authentication successful");
        } else if (verb == "MAIL") {
            // Starts a new envelope, so a second message on the same connection does not inherit
            // the recipients of the first.
            message = Message {};
            message.from = addressIn(line);
            connection.reply("250 2.1.0 Ok");
        } else if (verb == "RCPT") {
            QByteArray refusal;
            {
                const std::lock_guard lock(m_mutex);
                refusal = m_rcptReply;
            }
            if (!refusal.isEmpty()) {
                connection.reply(refusal);
                continue;
            }
            message.recipients.append(addressIn(line));
            connection.reply("250 2.1.5 Ok");
        } else if (verb == "DATA") {
            connection.reply("354 End data with <CR><LF>.<CR><LF>");
            QByteArray data;
            // A line with only a dot ends the data. Clients double a leading dot in the text, so
            // "..x" is stored as ".x".
            while (connection.readLine(line) && line != ".")
                data += (line.startsWith("..") ? line.mid(1) : line) + "\r\n";
            message.data = data;
            QByteArray refusal;
            {
                const std::lock_guard lock(m_mutex);
                refusal = m_dataReply;
                // Stored before the pause and the reply, so a test can find the message while the
                // client still waits for its 250. The lock must end with this block, since
                // pauseIfAt() takes the same mutex, which is not recursive.
                if (refusal.isEmpty())
                    m_messages.append(message);
            }
            if (refusal.isEmpty())
                pauseIfAt(Pause::beforeDataReply);
            connection.reply(refusal.isEmpty() ? QByteArray("250 2.0.0 Ok: queued") : refusal);
        } else if (verb == "RSET" || verb == "NOOP") {
            connection.reply("250 2.0.0 Ok");
        } else if (verb == "QUIT") {
            pauseIfAt(Pause::beforeQuitReply);
            connection.reply("221 2.0.0 Bye");
            return;
        } else {
            connection.reply("502 5.5.2 Command not recognized");
        }
    }
}
