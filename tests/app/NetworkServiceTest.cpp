/*
 * Checks how reachability updates become a connected flag, a change signal and a log line. In
 * manual mode the test feeds updates through handlePathUpdate, which takes effect at once; in
 * system mode the first one comes later from the platform, so that test waits for it. The flag is
 * read through both the getter and the Qt property.
 */
#include "app/network/NetworkService.h"
#include "support/AppLogCapture.h"
#include "support/TestUtils.h"

#include <QNetworkInformation>
#include <QSignalSpy>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::ElementsAre;

namespace {

// Compared with the log lines as whole strings, so a change to the service's wording, emoji
// included, has to be made here as well.
const QString kOnline = QStringLiteral("📶 ネットワーク接続: オンライン");
const QString kOffline = QStringLiteral("📵 ネットワーク接続: オフライン");

} // namespace

TEST(NetworkService, ConnectedUntilTheFirstUpdate)
{
    NetworkService service(NetworkService::Monitoring::manual);
    EXPECT_TRUE(service.isConnected());
    EXPECT_TRUE(service.property("isConnected").toBool());
}

TEST(NetworkService, EveryUpdateIsPublishedAndLogged)
{
    NetworkService service(NetworkService::Monitoring::manual);
    QSignalSpy spy(&service, &NetworkService::isConnectedChanged);
    AppLogCapture log;

    // Holds both directions of change and a repeat of each value. Five updates must give five
    // signals and five lines, although the state really changes only three times, counting from
    // the initial true.
    const bool updates[] = {false, true, true, false, false};
    for (bool satisfied : updates) {
        service.handlePathUpdate(satisfied);
        EXPECT_EQ(service.isConnected(), satisfied);
        EXPECT_EQ(service.property("isConnected").toBool(), satisfied);
    }

    // Fatal on purpose: the loop below uses the signal index to read the five-element array.
    ASSERT_EQ(spy.size(), 5); // unchanged values are published too
    for (qsizetype i = 0; i < spy.size(); ++i)
        EXPECT_EQ(spy.at(i).at(0).toBool(), updates[i]);
    EXPECT_THAT(log.lines(), ElementsAre(kOffline, kOnline, kOnline, kOffline, kOffline));
}

// The system monitor delivers the current state after creation (so whoever creates the
// service can connect first), and always ends with a definite value.
TEST(NetworkService, SystemMonitoringDeliversAFirstUpdateLater)
{
    // Starts before the service exists, so a line logged during construction would be caught by
    // the emptiness check.
    AppLogCapture log;
    NetworkService service(NetworkService::Monitoring::system);
    QSignalSpy spy(&service, &NetworkService::isConnectedChanged);
    EXPECT_TRUE(service.isConnected());
    EXPECT_TRUE(log.lines().isEmpty());

    // Qt returns null here when no backend is loaded. No update would come then, and the wait
    // below would time out.
    if (!QNetworkInformation::instance())
        GTEST_SKIP() << "no reachability backend on this machine: the service stays connected";
    ASSERT_TRUE(TestUtils::waitUntil([&spy] { return spy.size() >= 1; }));
    const QStringList lines = log.lines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.first(), service.isConnected() ? kOnline : kOffline);
    const auto reachability = QNetworkInformation::instance()->reachability();
    // Anything except Disconnected counts as online, including Unknown and Local.
    EXPECT_EQ(service.isConnected(), reachability != QNetworkInformation::Reachability::Disconnected);
}

TEST(NetworkService, TestsCanInstallTheSharedInstance)
{
    auto fresh = std::make_unique<NetworkService>(NetworkService::Monitoring::manual);
    // Taken before the move, which leaves the unique_ptr null. The address then proves that
    // shared() returns this very object.
    NetworkService* installed = fresh.get();
    NetworkService::installShared(std::move(fresh));
    EXPECT_EQ(&NetworkService::shared(), installed);
    NetworkService::shared().handlePathUpdate(false);
    EXPECT_FALSE(NetworkService::shared().isConnected());
    // Keeps the offline instance from carrying over into later tests.
    NetworkService::installShared(nullptr);
}
