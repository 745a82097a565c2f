#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

// A small SMTP server for tests on a free loopback port, on its own thread (the code under test
// sends with blocking calls). It records every message it accepts and can be told to refuse at
// RCPT or after the message data with a chosen reply, to stop answering, or to stop before one
// reply until the test lets it go on (a relay that has the message but has not said so yet, or one
// slow to say goodbye). It offers AUTH PLAIN and LOGIN and records the credentials; it offers no
// STARTTLS.
class SmtpSink final {
public:
    enum class Stage { rcpt, data };
    // Where the sink may stop before it answers: its 250 to a message's data (the message is
    // kept already), or its 221 to QUIT.
    enum class Pause { none, beforeDataReply, beforeQuitReply };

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
    // From now on, stop at `pause` until release().
    void pauseAt(Pause pause);
    // How many times the sink has stopped at a pause so far.
    int pauses() const;
    // Goes on from the pause and stops pausing.
    void release() { pauseAt(Pause::none); }

    QList<Message> messages() const;
    // "user:password" of each authentication, in order.
    QStringList logins() const;

private:
    void serve();
    void handle(int client);
    // Waits while the sink is told to pause at `point`.
    void pauseIfAt(Pause point);

    int m_listener = -1;
    int m_wakePipe[2] = { -1, -1 };
    quint16 m_port = 0;
    std::atomic<bool> m_silent { false };
    mutable std::mutex m_mutex;
    std::condition_variable m_pauseChanged;
    Pause m_pause = Pause::none;
    int m_pauses = 0;
    bool m_stopping = false;
    QByteArray m_rcptReply;
    QByteArray m_dataReply;
    QList<Message> m_messages;
    QStringList m_logins;
    std::thread m_thread;
};
