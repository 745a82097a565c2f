#pragma once

#include "server/mail/PgMailOutbox.h"
#include "server/mail/SmtpRelaySettings.h"
#include "server/mail/SmtpSender.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace server {

struct ChangeNotice;

// One per server instance: a thread with a database connection of its own that takes due
// messages from the outbox, sends each through the relay and records how it went (sent, again
// later after a temporary failure, failed with the relay's answer) at the relay's answer, before
// the goodbye. It looks for due messages
// when woken (a new "mail" document: pass the change feed's notices to notice(); and when the
// feed listens again, since notices were missed meanwhile), when the next retry falls due, at
// least every poll interval, and soon again after a failure of the database.
class MailWorker final {
public:
    struct Options {
        std::chrono::milliseconds pollInterval { 30'000 };
        SmtpSender::Timeouts timeouts {};
        // How long a claimed message is held before another instance may send it (PgMailOutbox).
        qint64 leaseMs = PgMailOutbox::defaultLeaseMs;
    };

    // Starts the thread. The relay's sender is the From address of every message.
    MailWorker(std::string databaseUrl, SmtpRelaySettings relay);
    MailWorker(std::string databaseUrl, SmtpRelaySettings relay, Options options);
    // Stops: lets a send in progress end (at most the send timeout), then joins the thread.
    ~MailWorker();

    MailWorker(const MailWorker&) = delete;
    MailWorker& operator=(const MailWorker&) = delete;

    // Look for due messages now. Any thread.
    void wake();
    // Wakes for a change of the "mail" collection, ignores every other. Any thread.
    void notice(const ChangeNotice& notice);

private:
    void run();
    // Sends everything due; returns how long the loop may sleep.
    std::chrono::milliseconds deliverDue(PgMailOutbox& outbox, const SmtpSender& sender);
    // Logs and records how the claimed attempt ended.
    static void settle(PgMailOutbox& outbox, const PgMailOutbox::Claimed& claimed, const MailSendResult& result);
    // Sleeps up to `duration` unless woken or stopped; false when stopping.
    bool sleepFor(std::chrono::milliseconds duration);

    const std::string m_databaseUrl;
    const SmtpRelaySettings m_relay;
    const Options m_options;
    std::mutex m_mutex;
    std::condition_variable m_condition;
    bool m_woken = false;
    std::atomic<bool> m_stopping = false;
    std::thread m_thread;
};

} // namespace server
