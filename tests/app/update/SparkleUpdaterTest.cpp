/*
 * Runs the updater against HTTP servers on the local machine, with a settings file in a temporary
 * directory and a clock that the tests move by hand. The fixture gathers these into an
 * Environment, constructs an updater from it, and turns one user check into a call that waits for
 * the checkFinished signal and returns its result. Clock, log and settings file are shared between
 * a test and its updater, so changing the clock affects an updater that already exists. A restart
 * is imitated by destroying the updater and making another over the same settings file. Tests that
 * need other timings change the Environment before they construct the updater.
 */
#include "app/update/SparkleUpdater.h"

#include "support/TestUtils.h"
#include "support/UpdateFeedServer.h"

#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace std::chrono_literals;

namespace {

// Newer than the 1.0.0 that the fixture reports as the current version, so a check that reads this
// feed finds an update.
const QByteArray kFeed110 = R"({"version": "1.1.0", "url": "https://quibly.app/download", "notes": "New tones."})";

// Answers every request with the same raw bytes, then closes the connection: for heads no
// well-behaved server sends, and bodies without a declared length.
class RawHttpServer final {
public:
    explicit RawHttpServer(QByteArray response)
        : m_response(std::move(response))
    {
        // Port 0 lets the system pick a free port, so several servers can run at once; url() asks
        // the socket which one it got.
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            QTcpSocket* socket = m_server.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                // The blank line ends the head of an HTTP request, and a GET has no body to wait
                // for after it.
                if (!socket->readAll().contains("\r\n\r\n"))
                    return;
                socket->write(m_response);
                // disconnectFromHost() closes only after the pending bytes are written, so the
                // response goes out whole. For a response without a Content-Length, this close is
                // also what marks the end of the body.
                socket->disconnectFromHost();
            });
        });
    }

    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/appcast.json").arg(m_server.serverPort())); }

private:
    QTcpServer m_server;
    QByteArray m_response;
};

// GoogleTest constructs a new fixture for each test, so directory, server, clock and log start
// fresh every time. An updater held by a local variable is destroyed before these members, which
// its callbacks use.
class SparkleUpdaterTest : public ::testing::Test {
protected:
    // Returned by value so that a test can shorten a delay or timeout before constructing its
    // updater. The clock and log callbacks capture the fixture, so an updater made from this must
    // not be used after the fixture is gone.
    SparkleUpdater::Environment environment(const QUrl& feed)
    {
        SparkleUpdater::Environment env;
        env.settingsPath = settingsPath();
        env.feedUrl = feed;
        env.checkInterval = 24h;
        env.firstCheckDelay = 10min; // tests that want the automatic check shorten it
        env.transferTimeout = 5s;
        env.currentVersion = QStringLiteral("1.0.0");
        // Reads the member at each call instead of copying it, which is how a test advances time
        // under a running updater.
        env.clock = [this] { return now; };
        env.log = [this](const QString& line) { logLines.append(line); };
        return env;
    }

    std::unique_ptr<SparkleUpdater> make(const QUrl& feed)
    {
        // Cleared before construction because the constructor itself logs. Afterwards the list
        // holds the lines of this start alone, which the restart tests rely on when they count
        // lines or look for a missing one.
        logLines.clear();
        return std::make_unique<SparkleUpdater>(environment(feed));
    }

    std::unique_ptr<SparkleUpdater> make() { return make(server.url()); }

    QString settingsPath() const { return dir.filePath(QStringLiteral("settings.ini")); }

    // What another process (or the next start) finds on disk.
    QVariant stored(const QString& key) const { return QSettings(settingsPath(), QSettings::IniFormat).value(key); }

    // Runs one check started by the user and returns what it reported.
    std::optional<AppcastCheckResult> checkNow(SparkleUpdater& updater, bool* userInitiated = nullptr)
    {
        std::optional<AppcastCheckResult> result;
        // Connected before the check starts, so a failure reported without any network traffic is
        // caught as well.
        QObject::connect(
            &updater, &SparkleUpdater::checkFinished, &updater, [&](const AppcastCheckResult& r, bool user) {
                result = r;
                if (userInitiated)
                    *userInitiated = user;
            });
        updater.checkForUpdates();
        // If the wait ends without a signal, the result stays empty; callers assert on it before
        // they dereference it.
        TestUtils::waitUntil([&] { return result.has_value(); });
        // The handler refers to locals of this call, so it must not survive the return, or the
        // next check would write through dangling references. The null slot removes every
        // checkFinished connection that has the updater as its receiver, including one a test made
        // itself.
        QObject::disconnect(&updater, &SparkleUpdater::checkFinished, &updater, nullptr);
        return result;
    }

    QTemporaryDir dir;
    UpdateFeedServer server;
    // A fixed moment in UTC keeps the date comparisons independent of the machine's clock and time
    // zone.
    QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);
    QStringList logLines;
};

} // namespace

TEST_F(SparkleUpdaterTest, FirstStartSwitchesAutomaticChecksOnAndLogsIt)
{
    // Precondition: nothing is stored yet. Otherwise the constructor would keep the stored choice
    // and log no default line.
    ASSERT_FALSE(stored(SparkleUpdater::automaticChecksKey).isValid());
    auto updater = make();

    EXPECT_TRUE(updater->automaticallyChecksForUpdates());
    EXPECT_TRUE(stored(SparkleUpdater::automaticChecksKey).toBool());
    const QStringList expected = {
        QStringLiteral("🔄 自動アップデートチェックをデフォルトで有効化しました"),
        QStringLiteral("✅ アップデーター: 準備完了"),
        QStringLiteral("   自動チェック: true"),
        QStringLiteral("   フィードURL: ") + server.url().toString(),
    };
    // Comparing the whole list checks the order too, and that no further line is logged.
    EXPECT_EQ(logLines, expected);

    // The next start finds the stored choice and leaves it alone, without the default line.
    updater.reset();
    updater = make();
    // Without the default line, four lines become three and the automatic check line moves from
    // index 2 to index 1.
    EXPECT_EQ(logLines.size(), 3);
    EXPECT_EQ(logLines.value(1), QStringLiteral("   自動チェック: true"));
}

TEST_F(SparkleUpdaterTest, MissingFeedIsLoggedAsUnsetAndChecksFail)
{
    auto updater = make(QUrl());
    EXPECT_EQ(logLines.last(), QStringLiteral("   フィードURL: 未設定"));
    EXPECT_EQ(updater->nextAutomaticCheckIn(), std::nullopt); // nothing to check automatically

    // A user check without a feed still ends in a reported result, so whoever asked gets an answer
    // instead of silence.
    const auto result = checkNow(*updater);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->kind, AppcastCheckResult::Kind::failed);
    EXPECT_EQ(result->errorCode, AppcastErrorCode::noFeedUrl);
    EXPECT_FALSE(updater->lastUpdateCheckDate().isValid());
}

TEST_F(SparkleUpdaterTest, SwitchedOffStaysOffAfterRestart)
{
    auto updater = make();
    updater->setAutomaticallyChecksForUpdates(false);
    EXPECT_EQ(updater->nextAutomaticCheckIn(), std::nullopt);
    updater.reset();

    updater = make();
    EXPECT_FALSE(updater->automaticallyChecksForUpdates());
    EXPECT_FALSE(logLines.contains(QStringLiteral("🔄 自動アップデートチェックをデフォルトで有効化しました")));
    EXPECT_TRUE(logLines.contains(QStringLiteral("   自動チェック: false")));
    EXPECT_EQ(updater->nextAutomaticCheckIn(), std::nullopt);
    // Covers both updaters: the first was switched off long before its ten-minute start delay ran
    // out, and the second never had a check scheduled.
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(SparkleUpdaterTest, ToggleNotifiesAfterTheSettingChanged)
{
    auto updater = make();
    std::vector<std::pair<bool, bool>> seen; // (property, stored) at each notification
    QObject::connect(updater.get(), &SparkleUpdater::automaticallyChecksForUpdatesChanged, updater.get(), [&] {
        // Both values are read inside the notification, so a signal sent before either was updated
        // would record the old value here.
        seen.emplace_back(
            updater->automaticallyChecksForUpdates(), stored(SparkleUpdater::automaticChecksKey).toBool());
    });

    updater->setAutomaticallyChecksForUpdates(false);
    updater->setAutomaticallyChecksForUpdates(true);
    updater->setAutomaticallyChecksForUpdates(true); // a bound toggle re-reads even without a change

    const std::vector<std::pair<bool, bool>> expected = { { false, false }, { true, true }, { true, true } };
    EXPECT_EQ(seen, expected);
    // Writing through the Qt property has to end in the same setter, hence the fourth
    // notification.
    EXPECT_TRUE(updater->setProperty("automaticallyChecksForUpdates", false));
    EXPECT_EQ(seen.size(), 4u);
    EXPECT_FALSE(updater->property("automaticallyChecksForUpdates").toBool());
}

TEST_F(SparkleUpdaterTest, ReportsWhatTheFeedSays)
{
    // An empty error marks a row that expects success; the error fields of the result are then not
    // looked at.
    struct Case {
        const char* name;
        int status;
        QByteArray body;
        AppcastCheckResult::Kind kind;
        std::optional<AppcastErrorCode> error;
    };
    // Each row is judged against version 1.0.0. "1.0" counts as the same version, so a missing
    // last part reads as zero. The 404 row carries a body that would be an update with status 200,
    // which shows that the status decides before the content. The row with the http download page
    // is newer as well, yet its address makes the whole check fail.
    const Case cases[] = {
        { "newer", 200, kFeed110, AppcastCheckResult::Kind::updateAvailable, std::nullopt },
        { "newer by numbers, not text", 200, R"({"version": "1.0.10", "url": "https://quibly.app/d"})",
            AppcastCheckResult::Kind::updateAvailable, std::nullopt },
        { "same", 200, R"({"version": "1.0", "url": "https://quibly.app/d"})", AppcastCheckResult::Kind::upToDate,
            std::nullopt },
        { "older", 200, R"({"version": "0.9.9", "url": "https://quibly.app/d"})", AppcastCheckResult::Kind::upToDate,
            std::nullopt },
        { "malformed", 200, "<html>maintenance</html>", AppcastCheckResult::Kind::failed,
            AppcastErrorCode::malformedFeed },
        { "garbage version", 200, R"({"version": "soon", "url": "https://quibly.app/d"})",
            AppcastCheckResult::Kind::failed, AppcastErrorCode::malformedFeed },
        { "http download page", 200, R"({"version": "9.0", "url": "http://quibly.app/d"})",
            AppcastCheckResult::Kind::failed, AppcastErrorCode::insecureDownloadUrl },
        { "not found", 404, R"({"version": "9.0", "url": "https://quibly.app/d"})", AppcastCheckResult::Kind::failed,
            AppcastErrorCode::network },
        { "server error", 500, "", AppcastCheckResult::Kind::failed, AppcastErrorCode::network },
    };
    // One updater serves all rows, so every check, failed or not, must leave it ready for the
    // next.
    auto updater = make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.respond(c.status, c.body);
        bool userInitiated = false;
        const auto result = checkNow(*updater, &userInitiated);
        ASSERT_TRUE(result);
        EXPECT_TRUE(userInitiated);
        EXPECT_EQ(result->kind, c.kind);
        EXPECT_EQ(result->currentVersion, QStringLiteral("1.0.0"));
        if (c.error) {
            EXPECT_EQ(result->errorCode, *c.error);
            EXPECT_FALSE(result->errorDescription.isEmpty());
        }
    }
    // Exactly one request per row: no retries after a failure and no automatic check in between.
    EXPECT_EQ(server.requestCount(), static_cast<int>(std::size(cases)));
    EXPECT_TRUE(server.lastRequest().startsWith("GET /appcast.json HTTP/1.1\r\n"));
    EXPECT_TRUE(server.lastRequest().contains("User-Agent: Quibly/1.0.0"));

    // The last row answered with status 500, so this also shows that a failure does not stick.
    server.respond(200, kFeed110);
    const auto newer = checkNow(*updater);
    ASSERT_TRUE(newer);
    EXPECT_EQ(newer->entry.version, QStringLiteral("1.1.0"));
    EXPECT_EQ(newer->entry.downloadUrl, QUrl(QStringLiteral("https://quibly.app/download")));
    EXPECT_EQ(newer->entry.notes, QStringLiteral("New tones."));
}

// The reason phrase is the server's own text: it must not become part of what the user reads.
TEST_F(SparkleUpdaterTest, TheServersReasonPhraseStaysOutOfTheResult)
{
    RawHttpServer hostile("HTTP/1.1 503 <a href=\"https://evil.example/\">Click here</a>\r\n"
                          "Content-Length: 0\r\nConnection: close\r\n\r\n");
    auto updater = make(hostile.url());
    const auto result = checkNow(*updater);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->kind, AppcastCheckResult::Kind::failed);
    EXPECT_EQ(result->errorCode, AppcastErrorCode::network);
    // The expected text is built from the error code alone, so any wording taken from the response
    // would make the two differ.
    EXPECT_EQ(result->errorDescription, Appcast::makeError(AppcastErrorCode::network).localizedDescription());
    EXPECT_FALSE(result->errorDescription.contains(QStringLiteral("href")));
    EXPECT_FALSE(result->errorDescription.contains(QStringLiteral("Click")));
}

// A feed past the limit is not read to its end, whether or not it declares its length.
TEST_F(SparkleUpdaterTest, AFeedPastTheSizeLimitFailsTheCheck)
{
    // The notes alone fill the limit, so the JSON around them pushes the feed past it. It is
    // otherwise a valid feed with a newer version, which leaves its size as the reason to fail.
    const QByteArray padded = R"({"version": "9.0", "url": "https://quibly.app/d", "notes": ")"
        + QByteArray(Appcast::maxFeedBytes, 'n') + R"("})";
    server.respond(200, padded);
    // There is no Content-Length here, so the client can notice the excess only by counting bytes
    // as they arrive.
    RawHttpServer undeclared("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n" + padded);
    for (const QUrl& feed : { server.url(), undeclared.url() }) {
        SCOPED_TRACE(feed.toString().toStdString());
        auto updater = make(feed);
        const auto result = checkNow(*updater);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->kind, AppcastCheckResult::Kind::failed);
        EXPECT_EQ(result->errorCode, AppcastErrorCode::feedTooLarge);
        EXPECT_FALSE(result->errorDescription.isEmpty());
        // Both rounds use the same settings file, so a date stored by the first would show up in
        // the second.
        EXPECT_FALSE(updater->lastUpdateCheckDate().isValid());
    }
}

TEST_F(SparkleUpdaterTest, RefusesAPlainHttpFeedElsewhere)
{
    auto updater = make(QUrl(QStringLiteral("http://quibly.app/appcast.json")));
    const auto result = checkNow(*updater);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->kind, AppcastCheckResult::Kind::failed);
    EXPECT_EQ(result->errorCode, AppcastErrorCode::insecureFeedUrl);
}

TEST_F(SparkleUpdaterTest, LastCheckDateAppearsWithTheFirstCompletedCheck)
{
    auto updater = make();
    int notifications = 0;
    QObject::connect(
        updater.get(), &SparkleUpdater::lastUpdateCheckDateChanged, updater.get(), [&] { ++notifications; });
    EXPECT_FALSE(updater->lastUpdateCheckDate().isValid());
    EXPECT_FALSE(updater->property("lastUpdateCheckDate").toDateTime().isValid());

    server.respond(503, "");
    checkNow(*updater);
    EXPECT_FALSE(updater->lastUpdateCheckDate().isValid()); // a failed check is no completed check
    EXPECT_EQ(notifications, 0);

    server.respond(200, R"({"version": "1.0.0", "url": "https://quibly.app/d"})");
    checkNow(*updater);
    // The date comes from the environment's clock, so it equals the fixture's time exactly and not
    // the real time of the test run.
    EXPECT_EQ(updater->lastUpdateCheckDate(), now);
    EXPECT_EQ(notifications, 1);

    updater.reset();
    updater = make();
    // This updater has made no check, so the date can only come from the settings file.
    EXPECT_EQ(updater->lastUpdateCheckDate(), now);
}

TEST_F(SparkleUpdaterTest, SilentServerTimesOut)
{
    // The server takes the request but never answers, so the transfer timeout is what ends the
    // check.
    server.setSilent(true);
    auto env = environment(server.url());
    env.transferTimeout = 200ms;
    SparkleUpdater updater(env);
    const auto result = checkNow(updater);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->errorCode, AppcastErrorCode::timedOut);
    // A timeout must clear the running state too, or later checks would join one that is already
    // over.
    EXPECT_FALSE(updater.isChecking());
}

TEST_F(SparkleUpdaterTest, AutomaticCheckIsScheduledFromTheLastCheck)
{
    QSettings settings(settingsPath(), QSettings::IniFormat);
    // Storing the choice beforehand makes this a later start, so the schedule depends on the
    // stored date and not on first-start handling.
    settings.setValue(SparkleUpdater::automaticChecksKey, true);

    // Checked an hour ago: the next check is due in 23 hours, not at start.
    settings.setValue(SparkleUpdater::lastCheckTimeKey, now.addSecs(-3600).toString(Qt::ISODateWithMs));
    // QSettings delays its writes; sync() puts the values into the file before the updater is
    // constructed and reads them.
    settings.sync();
    auto updater = make();
    auto next = updater->nextAutomaticCheckIn();
    ASSERT_TRUE(next);
    // The interval of 24 hours minus the one hour already passed gives 23. The lower bound is
    // loose because the remaining time shrinks while the test runs.
    EXPECT_GT(*next, 22h);
    EXPECT_LE(*next, 23h + 1s); // the coarse timer rounds to whole seconds
    updater.reset();

    // Checked two days ago (or never): soon after start.
    settings.setValue(SparkleUpdater::lastCheckTimeKey, now.addDays(-2).toString(Qt::ISODateWithMs));
    settings.sync();
    updater = make();
    next = updater->nextAutomaticCheckIn();
    ASSERT_TRUE(next);
    // Two days ago plus 24 hours lies a day in the past, so the wait falls back to the first check
    // delay of ten minutes.
    EXPECT_LE(*next, 10min + 1s);
    updater.reset();

    // A last check "in the future" (the clock was set back) does not postpone checks for good.
    settings.setValue(SparkleUpdater::lastCheckTimeKey, now.addDays(30).toString(Qt::ISODateWithMs));
    settings.sync();
    updater = make();
    next = updater->nextAutomaticCheckIn();
    ASSERT_TRUE(next);
    // Taken at face value, a date 30 days ahead plus the interval would mean a wait of 31 days.
    EXPECT_LE(*next, 10min + 1s);

    // Switching off removes the wake-up; switching on brings it back.
    updater->setAutomaticallyChecksForUpdates(false);
    EXPECT_EQ(updater->nextAutomaticCheckIn(), std::nullopt);
    updater->setAutomaticallyChecksForUpdates(true);
    EXPECT_TRUE(updater->nextAutomaticCheckIn());
}

TEST_F(SparkleUpdaterTest, AutomaticCheckRunsThenWaitsAFullInterval)
{
    server.respond(200, kFeed110);
    auto env = environment(server.url());
    // With no delay the check is due at once, but its result can only arrive while events are
    // processed, which happens in the wait below, after the handler is connected.
    env.firstCheckDelay = 0ms;
    SparkleUpdater updater(env);

    // Empty means that no check has finished yet, which a plain bool could not tell apart from a
    // finished automatic check.
    std::optional<bool> userInitiated;
    QObject::connect(&updater, &SparkleUpdater::checkFinished, &updater,
        [&](const AppcastCheckResult&, bool user) { userInitiated = user; });
    ASSERT_TRUE(TestUtils::waitUntil([&] { return userInitiated.has_value(); }));
    EXPECT_FALSE(*userInitiated);
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_EQ(updater.lastUpdateCheckDate(), now);
    const auto next = updater.nextAutomaticCheckIn();
    ASSERT_TRUE(next);
    EXPECT_GT(*next, 23h);

    // A failing feed is not hammered either: the next try waits for the interval.
    server.respond(500, "");
    // The last completed check was at the old time, so adding one day makes the 24-hour interval
    // end exactly now.
    now = now.addDays(1);
    updater.setAutomaticallyChecksForUpdates(true); // reschedules: due now
    // Without this the value left by the first check would satisfy the next wait immediately.
    userInitiated.reset();
    ASSERT_TRUE(TestUtils::waitUntil([&] { return userInitiated.has_value(); }));
    EXPECT_EQ(server.requestCount(), 2);
    ASSERT_TRUE(updater.nextAutomaticCheckIn());
    // The failed try does not move the last check date, which is now a full day old. The wait must
    // therefore count from the try itself, or the check would be due again at once.
    EXPECT_GT(*updater.nextAutomaticCheckIn(), 23h);
}

TEST_F(SparkleUpdaterTest, UserCheckDuringAnAutomaticOneJoinsIt)
{
    // Silence keeps the automatic check open until its 300 ms timeout, which leaves time for the
    // user's check to overlap it.
    server.setSilent(true);
    auto env = environment(server.url());
    env.firstCheckDelay = 0ms;
    env.transferTimeout = 300ms;
    SparkleUpdater updater(env);
    // A request at the server proves that the automatic check is under way before the user's check
    // begins.
    ASSERT_TRUE(TestUtils::waitUntil([&] { return server.requestCount() == 1; }));
    ASSERT_TRUE(updater.isChecking());

    bool userInitiated = false;
    const auto result = checkNow(updater, &userInitiated);
    ASSERT_TRUE(result);
    EXPECT_TRUE(userInitiated); // the running check's result is shown to the user
    EXPECT_EQ(result->errorCode, AppcastErrorCode::timedOut);
    // Still one request: the second call changed who the result is for and did not start another
    // transfer.
    EXPECT_EQ(server.requestCount(), 1);
}

TEST_F(SparkleUpdaterTest, GoingAwayDuringACheckIsHarmless)
{
    server.setSilent(true);
    auto updater = make();
    int finished = 0;
    QObject::connect(updater.get(), &SparkleUpdater::checkFinished, [&] { ++finished; });
    updater->checkForUpdates();
    // The updater has to be destroyed with its request in flight, not before the request was sent.
    ASSERT_TRUE(TestUtils::waitUntil([&] { return server.requestCount() == 1; }));
    updater.reset();
    // The condition is never true, so this just processes events for 100 ms and gives a late
    // signal the chance to show up.
    TestUtils::waitUntil([] { return false; }, 100);
    EXPECT_EQ(finished, 0);
}

TEST_F(SparkleUpdaterTest, BuildEnvironmentTakesTheFeedOverride)
{
    qputenv("QUIBLY_APPCAST_URL", "http://127.0.0.1:9/feed.json");
    const auto env = SparkleUpdater::Environment::fromBuild();
    // Unset before the expectations, because the environment belongs to the process and would
    // carry over into later tests.
    qunsetenv("QUIBLY_APPCAST_URL");
    EXPECT_EQ(env.feedUrl, QUrl(QStringLiteral("http://127.0.0.1:9/feed.json")));
    EXPECT_GT(env.checkInterval.count(), 0);
    EXPECT_FALSE(env.currentVersion.isEmpty());

    qputenv("QUIBLY_APPCAST_URL", "");
    // A variable that is set but empty still counts as an override: it leaves the updater without
    // a feed.
    EXPECT_TRUE(SparkleUpdater::Environment::fromBuild().feedUrl.isEmpty());
    qunsetenv("QUIBLY_APPCAST_URL");
}

TEST_F(SparkleUpdaterTest, SharedInstanceCanBeReplaced)
{
    auto fresh = make();
    // Taken before the move, which leaves the unique pointer empty. The same address afterwards
    // shows that ownership passed over without a copy.
    SparkleUpdater* expected = fresh.get();
    SparkleUpdater::installShared(std::move(fresh));
    EXPECT_EQ(&SparkleUpdater::shared(), expected);
    EXPECT_EQ(&SparkleUpdater::shared(), expected); // made once, then kept
    // The installed updater's clock and log callbacks refer to this fixture, so it is replaced
    // before the fixture goes away.
    SparkleUpdater::installShared(nullptr);
}
