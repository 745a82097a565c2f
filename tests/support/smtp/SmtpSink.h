#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <mutex>
#include <thread>

// A small SMTP server for tests on a free loopback port, on its own thread (the code under test
// sends with blocking calls). It records every message it accepts and can be told to refuse at
// RCPT or after the message data with a chosen reply, or to stop answering. It offers AUTH PLAIN
// and LOGIN and records the credentials; it offers no STARTTLS.
class SmtpSink final {
public:
    enum class Stage { rcpt, data };

    struct Message {
        QString from;
        QStringList recipients;
        QByteArray data; // as received, dot-stuffing undone

        // The first header of that name, unfolded; empty when there is none.
        QByteArray header(const QByteArray& name) const;
        // The Subject header with RFC 2047 "B" words of UTF-8 decoded.
        QString subject() const;
        // The body, base64 decoded when the message says so, as UTF-8; of a multipart message,
        // its text/plain part.
        QString body() const;
        // The text/html part of a multipart message, decoded; empty when there is none.
        QString html() const;
    };

    SmtpSink();
    ~SmtpSink();
    SmtpSink(const SmtpSink&) = delete;
    SmtpSink& operator=(const SmtpSink&) = delete;

    quint16 port() const { return m_port; }

    // From now on, answer `reply` (e.g. "451 4.3.0 Try again later") at the stage; an empty
    // reply accepts again.
    void refuseAt(Stage stage, const QByteArray& reply);
    // From now on, accept connections but never answer them.
    void setSilent(bool silent) { m_silent = silent; }

    QList<Message> messages() const;
    // "user:password" of each authentication, in order.
    QStringList logins() const;

private:
    void serve();
    void handle(int client);

    int m_listener = -1;
    int m_wakePipe[2] = { -1, -1 };
    quint16 m_port = 0;
    std::atomic<bool> m_silent { false };
    mutable std::mutex m_mutex;
    QByteArray m_rcptReply;
    QByteArray m_dataReply;
    QList<Message> m_messages;
    QStringList m_logins;
    std::thread m_thread;
};
