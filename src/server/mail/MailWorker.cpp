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

namespace server {

using namespace std::chrono_literals;

MailWorker::MailWorker(std::string databaseUrl, SmtpRelaySettings relay)
    : MailWorker(std::move(databaseUrl), std::move(relay), Options {})
{
}

MailWorker::MailWorker(std::string databaseUrl, SmtpRelaySettings relay, Options options)
    : m_databaseUrl(std::move(databaseUrl))
    , m_relay(std::move(relay))
    , m_options(options)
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
    while (sleepFor(pause)) {
        try {
            if (!connection) {
                connection = std::make_unique<PgConnection>(m_databaseUrl);
                outbox = std::make_unique<PgMailOutbox>(*connection);
            }
            pause = deliverDue(*outbox, sender);
        } catch (const cloud::CloudError& error) {
            // The database is away or failed: the connection reopens itself on the next use.
            qCWarning(lcServerMail).noquote() << "Mail delivery paused:" << error.description();
            pause = m_options.pollInterval;
        }
    }
}

std::chrono::milliseconds MailWorker::deliverDue(PgMailOutbox& outbox, const SmtpSender& sender)
{
    while (!m_stopping) {
        const std::optional<PgMailOutbox::Claimed> claimed = outbox.claimNext();
        if (!claimed)
            break;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        MailSendResult result;
        try {
            result
                = sender.send(QueuedMail::toMessage(claimed->document, m_relay.sender, now).withStableId(claimed->id));
        } catch (const MailMessageError& error) {
            // Trying again builds the same message: give up at once.
            result = { MailSendResult::Outcome::permanentFailure, 0, QString::fromUtf8(error.what()) };
        }
        const MailRetryPolicy::Decision decision
            = MailRetryPolicy::decide(result, claimed->attempt, QDateTime::currentDateTimeUtc());
        if (!result.isSent())
            qCWarning(lcServerMail).noquote()
                << "Mail" << claimed->id << "attempt" << claimed->attempt << "not delivered:" << result.answer;
        // The one line an operator must see: this mail will not be tried again.
        if (decision.state == MailRetryPolicy::Decision::State::failed)
            qCCritical(lcServerMail).noquote()
                << "Mail" << claimed->id << "failed for good after attempt" << claimed->attempt << ":" << result.answer;
        outbox.record(*claimed, decision, result.answer);
    }
    std::chrono::milliseconds pause = m_options.pollInterval;
    if (const std::optional<QDateTime> due = outbox.nextDueAt()) {
        const qint64 untilDue = QDateTime::currentDateTimeUtc().msecsTo(*due);
        pause = std::clamp(std::chrono::milliseconds(untilDue), 0ms, pause);
    }
    return pause;
}

} // namespace server
