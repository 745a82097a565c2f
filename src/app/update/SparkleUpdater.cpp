/*
 * Runs update checks one at a time, from a single-shot timer or on request, and reports the
 * outcome through checkFinished. startCheck() marks the check as running, runCheck() fetches the
 * feed as a coroutine, evaluate() turns the reply into a result, and finishCheck() records it and
 * sets the timer again. While m_checking is set, further requests join the running check and no
 * timer is started. The settings keep the time of the last successful read; m_lastAttempt also
 * counts failures but lasts only as long as the object.
 */
#include "app/update/SparkleUpdater.h"

#include "app/AppSettings.h"

#include "app/update/AppcastVersion.h"
#include "common/AppLog.h"

#include "BuildConfig.h"

#include <QCoro/QCoroNetworkReply>

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <algorithm>
#include <climits>

namespace {

Q_LOGGING_CATEGORY(lcUpdate, "quibly.update")

// Set on a reply that was cut off because its body passed the feed limit.
constexpr const char* tooLargeProperty = "quiblyFeedTooLarge";

SparkleUpdater* s_shared = nullptr;

// INT_MAX milliseconds is about 24.8 days, so a 30-day delay of 2,592,000,000 ms is cut to
// 2,147,483,647 ms, and a negative delay becomes 0.
std::chrono::milliseconds clampForTimer(std::chrono::milliseconds delay)
{
    // QTimer counts in int milliseconds; a month-long interval would overflow it.
    return std::clamp(delay, std::chrono::milliseconds(0), std::chrono::milliseconds(INT_MAX));
}

} // namespace

SparkleUpdater::Environment SparkleUpdater::Environment::fromBuild()
{
    Environment environment;
    // The variable wins whenever it is set, even when blank: the URL is then empty, so no
    // automatic check is scheduled and a requested one fails with noFeedUrl.
    const QString feed = qEnvironmentVariableIsSet("QUIBLY_APPCAST_URL") ? qEnvironmentVariable("QUIBLY_APPCAST_URL")
                                                                         : QString::fromUtf8(BuildConfig::appcastUrl);
    environment.feedUrl = QUrl(feed.trimmed(), QUrl::StrictMode);
    environment.checkInterval = std::chrono::seconds(std::max(1, BuildConfig::updateIntervalSeconds));
    const QString appVersion = QCoreApplication::applicationVersion();
    environment.currentVersion = appVersion.isEmpty() ? QString::fromUtf8(BuildConfig::version) : appVersion;
    return environment;
}

SparkleUpdater& SparkleUpdater::shared()
{
    if (!s_shared)
        s_shared = new SparkleUpdater(Environment::fromBuild());
    return *s_shared;
}

void SparkleUpdater::installShared(std::unique_ptr<SparkleUpdater> updater)
{
    // The old updater's destructor aborts its running request. Passing null leaves no instance,
    // and the next shared() call builds a fresh one.
    delete s_shared;
    s_shared = updater.release();
}

SparkleUpdater::SparkleUpdater(Environment environment, QObject* parent)
    : QObject(parent)
    , m_environment(std::move(environment))
    , m_timer(new QTimer(this))
{
    m_settings = m_environment.settingsPath.isEmpty() ? AppSettings::openApplicationSettings()
                                                      : std::make_unique<AppSettings>(m_environment.settingsPath);
    m_network = m_environment.network ? m_environment.network : new QNetworkAccessManager(this);

    m_timer->setSingleShot(true);
    m_timer->setTimerType(Qt::VeryCoarseTimer);
    connect(m_timer, &QTimer::timeout, this, [this] { startCheck(false); });

    // Only a missing entry gets the default, so a stored false stays off. This has to run before
    // scheduleAutomaticCheck(), which reads the setting.
    if (!m_settings->stored(SettingKeys::automaticUpdateChecks)) {
        m_settings->setValue(SettingKeys::automaticUpdateChecks, true);
        m_settings->sync();
        log(QStringLiteral("🔄 自動アップデートチェックをデフォルトで有効化しました"));
    }
    log(QStringLiteral("✅ アップデーター: 準備完了"));
    log(QStringLiteral("   自動チェック: ")
        + (automaticallyChecksForUpdates() ? QStringLiteral("true") : QStringLiteral("false")));
    log(QStringLiteral("   フィードURL: ")
        + (m_environment.feedUrl.isEmpty() ? QStringLiteral("未設定") : m_environment.feedUrl.toString()));

    scheduleAutomaticCheck();
}

// The flag is cleared before abort(), because abort() can finish the reply and resume runCheck()
// at once; seeing false, it returns without touching the members being destroyed.
SparkleUpdater::~SparkleUpdater()
{
    *m_alive = false;
    if (m_reply)
        m_reply->abort();
}

bool SparkleUpdater::automaticallyChecksForUpdates() const
{
    return m_settings->value(SettingKeys::automaticUpdateChecks);
}

void SparkleUpdater::setAutomaticallyChecksForUpdates(bool enabled)
{
    m_settings->setValue(SettingKeys::automaticUpdateChecks, enabled);
    m_settings->sync();
    emit automaticallyChecksForUpdatesChanged();
    scheduleAutomaticCheck();
}

QDateTime SparkleUpdater::lastUpdateCheckDate() const
{
    // Stored as ISO text so the settings file stays readable; anything unreadable counts as never.
    return QDateTime::fromString(m_settings->value(SettingKeys::lastUpdateCheckTime), Qt::ISODateWithMs);
}

void SparkleUpdater::checkForUpdates()
{
    startCheck(true);
}

std::optional<std::chrono::milliseconds> SparkleUpdater::nextAutomaticCheckIn() const
{
    if (!m_timer->isActive())
        return std::nullopt;
    return m_timer->remainingTimeAsDuration();
}

void SparkleUpdater::startCheck(bool userInitiated)
{
    if (m_checking) {
        m_userInitiated = m_userInitiated || userInitiated;
        return;
    }
    // Set before runCheck(), which for a missing or refused feed URL finishes and clears the state
    // before it returns.
    m_checking = true;
    m_userInitiated = userInitiated;
    m_timer->stop();
    runCheck();
}

// startCheck() drops the returned task: a QCoro task starts running at the call and goes on after
// its Task object is gone.
QCoro::Task<> SparkleUpdater::runCheck()
{
    if (m_environment.feedUrl.isEmpty()) {
        finishCheck(failure(AppcastErrorCode::noFeedUrl));
        co_return;
    }
    if (!Appcast::isAllowedFeedUrl(m_environment.feedUrl)) {
        finishCheck(failure(AppcastErrorCode::insecureFeedUrl));
        co_return;
    }

    QNetworkRequest request(m_environment.feedUrl);
    // Qt measures inactivity, not total time, so a slow feed that keeps sending bytes is not cut
    // off by this.
    request.setTransferTimeout(static_cast<int>(m_environment.transferTimeout.count()));
    request.setHeader(QNetworkRequest::UserAgentHeader,
        QStringLiteral("%1/%2").arg(QString::fromUtf8(BuildConfig::productName), m_environment.currentVersion));
    // Qt's default already refuses https -> http redirects; say so where it matters.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);

    // A copy held by the coroutine, since the updater and its m_alive may be gone when it resumes.
    const std::shared_ptr<bool> alive = m_alive;
    QNetworkReply* reply = m_network->get(request);
    m_reply = reply;
    // Qt keeps the whole body in memory: a feed that grows past the limit is cut off.
    auto stopWhenTooLarge = [reply](qint64 size) {
        // Exactly 1,048,576 bytes still pass. The mark is set before abort(), which can resume the
        // coroutine at once, and it keeps later signals from aborting again.
        if (size > Appcast::maxFeedBytes && !reply->property(tooLargeProperty).toBool()) {
            reply->setProperty(tooLargeProperty, true);
            reply->abort();
        }
    };
    // Content-Length lets an oversized feed be dropped before its body arrives. A missing header
    // reads as 0, so downloadProgress has to count the bytes as well.
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, stopWhenTooLarge] {
        stopWhenTooLarge(reply->header(QNetworkRequest::ContentLengthHeader).toLongLong());
    });
    connect(reply, &QNetworkReply::downloadProgress, reply,
        [stopWhenTooLarge](qint64 received, qint64) { stopWhenTooLarge(received); });
    co_await reply;
    // Deletion waits for the event loop, so evaluate() can still read the reply below.
    reply->deleteLater();
    if (!*alive)
        co_return;
    m_reply = nullptr;
    finishCheck(evaluate(*reply));
}

AppcastCheckResult SparkleUpdater::evaluate(QNetworkReply& reply) const
{
    // Must come before the cancel test: aborting an oversized body also reports
    // OperationCanceledError and would pass for a timeout.
    if (reply.property(tooLargeProperty).toBool())
        return failure(AppcastErrorCode::feedTooLarge);
    if (reply.error() == QNetworkReply::OperationCanceledError)
        return failure(AppcastErrorCode::timedOut); // the transfer timeout cancels the request
    // Only numbers go into the detail: errorString() quotes the server's reason phrase.
    if (reply.error() != QNetworkReply::NoError) {
        const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
        return failure(AppcastErrorCode::network,
            status.isValid() ? QStringLiteral("HTTP %1").arg(status.toInt())
                             : QStringLiteral("QNetworkReply error %1").arg(reply.error()));
    }

    AppcastCheckResult result;
    result.currentVersion = m_environment.currentVersion;
    try {
        result.entry = Appcast::parse(reply.readAll());
    } catch (const QuiblyError& error) {
        // The cast holds because parse() throws errors built by makeError(), whose codes are
        // AppcastErrorCode values.
        return failure(static_cast<AppcastErrorCode>(error.code()), error.userInfo().value(QStringLiteral("detail")));
    }
    const std::optional<int> order = AppcastVersion::compare(result.entry.version, result.currentVersion);
    if (!order) // our own version is no number: nothing sensible to compare against
        return failure(AppcastErrorCode::malformedFeed, QStringLiteral("running version is not a dotted number"));
    // Feed 1.10.0 against running 1.9 compares 10 with 9 and is an update; 1.9.0 against 1.9 is
    // equal and counts as up to date.
    result.kind = *order > 0 ? AppcastCheckResult::Kind::updateAvailable : AppcastCheckResult::Kind::upToDate;
    return result;
}

AppcastCheckResult SparkleUpdater::failure(AppcastErrorCode code, const QString& detail) const
{
    const QuiblyError error = Appcast::makeError(code, detail);
    AppcastCheckResult result;
    result.kind = AppcastCheckResult::Kind::failed;
    result.currentVersion = m_environment.currentVersion;
    result.errorCode = code;
    result.errorDescription = error.localizedDescription();
    return result;
}

void SparkleUpdater::finishCheck(const AppcastCheckResult& result)
{
    // Copied before the reset, for the signal below. m_checking must be false and m_lastAttempt
    // set before scheduleAutomaticCheck(), which would otherwise start no timer or count from an
    // older check.
    const bool userInitiated = m_userInitiated;
    m_checking = false;
    m_userInitiated = false;
    m_lastAttempt = now();

    if (result.kind == AppcastCheckResult::Kind::failed) {
        qCDebug(lcUpdate) << "update check failed:" << static_cast<int>(result.errorCode) << result.errorDescription;
    } else {
        m_settings->setValue(SettingKeys::lastUpdateCheckTime, m_lastAttempt.toUTC().toString(Qt::ISODateWithMs));
        m_settings->sync();
        emit lastUpdateCheckDateChanged();
    }
    scheduleAutomaticCheck();
    // Emitted last, so a slot that asks for another check finds the state reset and can start it.
    emit checkFinished(result, userInitiated);
}

void SparkleUpdater::scheduleAutomaticCheck()
{
    m_timer->stop();
    if (!automaticallyChecksForUpdates() || m_environment.feedUrl.isEmpty() || m_checking)
        return;

    const QDateTime current = now();
    // An attempt of this run is newer than anything stored, failed ones included, so a failing
    // feed is tried again after the interval instead of at once.
    const QDateTime last = m_lastAttempt.isValid() ? m_lastAttempt : lastUpdateCheckDate();

    using std::chrono::milliseconds;
    const milliseconds interval = m_environment.checkInterval;
    // A last check in the future means the clock was set back: treat the check as due.
    const bool due = !last.isValid() || last > current || milliseconds(last.msecsTo(current)) >= interval;
    // With a 24-hour interval, a check 20 hours ago leaves 4 hours (14,400,000 ms), while one 30
    // hours ago is due and waits just firstCheckDelay, 5 seconds by default.
    const milliseconds delay = due ? m_environment.firstCheckDelay : interval - milliseconds(last.msecsTo(current));
    m_timer->start(clampForTimer(delay));
}

QDateTime SparkleUpdater::now() const
{
    return m_environment.clock ? m_environment.clock() : QDateTime::currentDateTimeUtc();
}

void SparkleUpdater::log(const QString& line) const
{
    if (m_environment.log)
        m_environment.log(line);
    else
        appLog(line);
}
