#include "server/mail/MailWorker.h"

#include "cloud/CloudError.h"
#include "common/AppConstants.h"
#include "server/mail/MailLogging.h"
#include "server/mail/MailRetryPolicy.h"
#include "server/mail/PgMailOutbox.h"
#include "server/mail/QueuedMail.h"
#include "server/store/PgChangeFeed.h"
#include "server/store/PgConnection.h"

#include <QDateTime>

#include <algorithm>
#include <memory>
#include <optional>

namespace server {

using namespace std::chrono_literals;

namespace {

// An attempt that outlasts its lease is taken over by another instance and the message sent twice.
MailWorker::Options withinLease(MailWorker::Options options)
{
    const std::chrono::milliseconds half(options.leaseMs / 2);
    options.timeouts.connect = std::min(options.timeouts.connect, half);
    options.timeouts.total = std::min(options.timeouts.total, half);
    return options;
}

} // namespace

MailWorker::MailWorker(std::string databaseUrl, SmtpRelaySettings relay)
    : MailWorker(std::move(databaseUrl), std::move(relay), Options {})
{
}

MailWorker::MailWorker(std::string databaseUrl, SmtpRelaySettings relay, Options options)
    : m_databaseUrl(std::move(databaseUrl))
    , m_relay(std::move(relay))
    , m_options(withinLease(options))
{
    m_thread = std::thread([this] { run(); });
}

MailWorker::~MailWorker()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_condition.notify_all();
    m_thread.join();
}

void MailWorker::wake()
{
    {
        std::lock_guard lock(m_mutex);
        m_woken = true;
    }
    m_condition.notify_all();
}

void MailWorker::notice(const ChangeNotice& notice)
{
    if (notice.collection == AppConstants::FirestoreCollection::mail)
        wake();
}

bool MailWorker::sleepFor(std::chrono::milliseconds duration)
{
    std::unique_lock lock(m_mutex);
    m_condition.wait_for(lock, duration, [this] { return m_woken || m_stopping; });
    m_woken = false;
    return !m_stopping;
}

void MailWorker::run()
{
    const SmtpSender sender(m_relay, m_options.timeouts);
    std::unique_ptr<PgConnection> connection;
    std::unique_ptr<PgMailOutbox> outbox;
    std::chrono::milliseconds pause = 0ms;
    // After a failure of the database: soon (a restart is over in seconds), then less often.
    constexpr std::chrono::milliseconds firstRetry = 500ms;
    std::chrono::milliseconds retry = firstRetry;
    while (sleepFor(pause)) {
        try {
            if (!connection) {
                connection = std::make_unique<PgConnection>(m_databaseUrl);
                outbox = std::make_unique<PgMailOutbox>(*connection, PgMailOutbox::Clock {}, m_options.leaseMs);
            }
            pause = deliverDue(*outbox, sender);
            retry = firstRetry;
        } catch (const cloud::CloudError& error) {
            // The database is away or failed: the connection reopens itself on the next use.
            qCWarning(lcServerMail).noquote() << "Mail delivery paused:" << error.description();
            pause = std::min(retry, m_options.pollInterval);
            retry = std::min(retry * 2, m_options.pollInterval);
        }
    }
}

void MailWorker::settle(PgMailOutbox& outbox, const PgMailOutbox::Claimed& claimed, const MailSendResult& result)
{
    const MailRetryPolicy::Decision decision
        = MailRetryPolicy::decide(result, claimed.attempt, QDateTime::currentDateTimeUtc());
    if (!result.isSent())
        qCWarning(lcServerMail).noquote()
            << "Mail" << claimed.id << "attempt" << claimed.attempt << "not delivered:" << result.answer;
    // The one line an operator must see: this mail will not be tried again.
    if (decision.state == MailRetryPolicy::Decision::State::failed)
        qCCritical(lcServerMail).noquote()
            << "Mail" << claimed.id << "failed for good after attempt" << claimed.attempt << ":" << result.answer;
    outbox.record(claimed, decision, result.answer);
}

std::chrono::milliseconds MailWorker::deliverDue(PgMailOutbox& outbox, const SmtpSender& sender)
{
    while (!m_stopping) {
        const std::optional<PgMailOutbox::Claimed> claimed = outbox.claimNext();
        if (!claimed)
            break;
        std::optional<MailMessage> message;
        try {
            message = QueuedMail::toMessage(claimed->document, m_relay.sender, QDateTime::currentDateTimeUtc())
                          .withSenderName(m_relay.senderName)
                          .withStableId(claimed->id);
        } catch (const MailMessageError& error) {
            // Trying again builds the same message: give up at once.
            settle(outbox, *claimed, { MailSendResult::Outcome::permanentFailure, 0, QString::fromUtf8(error.what()) });
            continue;
        }
        // Recorded at the relay's answer, before the goodbye: an instance that dies after the
        // relay took the message loses the record only in the moment of one statement (the
        // message then goes again after its lease, with the same Message-ID).
        sender.send(*message, [&](const MailSendResult& result) { settle(outbox, *claimed, result); });
    }
    std::chrono::milliseconds pause = m_options.pollInterval;
    if (const std::optional<QDateTime> due = outbox.nextDueAt()) {
        const qint64 untilDue = QDateTime::currentDateTimeUtc().msecsTo(*due);
        pause = std::clamp(std::chrono::milliseconds(untilDue), 0ms, pause);
    }
    return pause;
}

} // namespace server
