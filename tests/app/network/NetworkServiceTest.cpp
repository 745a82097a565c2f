/*
 * Drives NetworkService by three routes: updates pushed by hand through handlePathUpdate, a fake
 * ReachabilitySource owned by the service, and Qt's own QNetworkInformation backend. A signal spy
 * and a log capture record what the service publishes and logs, and the tests compare both with
 * isConnected(). With monitoring, the first update comes only once the event loop runs, so those
 * tests check the connected starting state first and then wait for a signal. The last test
 * replaces the process-wide shared instance.
 */
#include "app/network/NetworkService.h"
#include "app/network/ReachabilitySource.h"
#include "support/AppLogCapture.h"
#include "support/TestUtils.h"

#include <QCoreApplication>
#include <QNetworkInformation>
#include <QSignalSpy>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::ElementsAre;
using Reachability = QNetworkInformation::Reachability;

namespace {

// The log checks compare whole lines, so a change of wording in the service has to be repeated
// here.
const QString kOnline = QStringLiteral("📶 ネットワーク接続: オンライン");
const QString kOffline = QStringLiteral("📵 ネットワーク接続: オフライン");

// A reachability backend the test sets.
class ReachabilitySourceFake final : public ReachabilitySource {
public:
    explicit ReachabilitySourceFake(Reachability initial)
        : m_value(initial)
    {
    }
    Reachability reachability() const override { return m_value; }
    void change(Reachability value)
    {
        // The value is stored before the signal goes out, so a slot that calls reachability()
        // instead of using the argument sees the new state.
        m_value = value;
        emit reachabilityChanged(value);
    }

private:
    Reachability m_value;
};

} // namespace

TEST(NetworkService, ConnectedUntilTheFirstUpdate)
{
    NetworkService service(NetworkService::Monitoring::manual);
    EXPECT_TRUE(service.isConnected());
    // The property is looked up by name at run time. A missing one would compile and yield an
    // invalid QVariant, which converts to false and fails here.
    EXPECT_TRUE(service.property("isConnected").toBool());
}

TEST(NetworkService, EveryUpdateIsPublishedAndLogged)
{
    NetworkService service(NetworkService::Monitoring::manual);
    QSignalSpy spy(&service, &NetworkService::isConnectedChanged);
    AppLogCapture log;

    // Starting from connected, this covers a change each way and a repeat of each value.
    const bool updates[] = { false, true, true, false, false };
    for (bool satisfied : updates) {
        service.handlePathUpdate(satisfied);
        EXPECT_EQ(service.isConnected(), satisfied);
        EXPECT_EQ(service.property("isConnected").toBool(), satisfied);
    }

    // An assertion, because the loop below indexes updates by the spy's count: a sixth signal
    // would read past the five entries.
    ASSERT_EQ(spy.size(), 5); // unchanged values are published too
    for (qsizetype i = 0; i < spy.size(); ++i)
        EXPECT_EQ(spy.at(i).at(0).toBool(), updates[i]);
    EXPECT_THAT(log.lines(), ElementsAre(kOffline, kOnline, kOnline, kOffline, kOffline));
}

// The monitor delivers the current state after creation (so whoever creates the service can
// connect first), and only a positive "no network" counts as offline.
TEST(NetworkService, MonitoringDeliversTheCurrentStateAsAFirstUpdateLater)
{
    const struct {
        Reachability reachability;
        bool connected;
    } cases[] = {
        { Reachability::Disconnected, false },
        { Reachability::Unknown, true },
        { Reachability::Local, true },
        { Reachability::Site, true },
        { Reachability::Online, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.reachability));
        // Created before the service, so a line logged during construction would be caught too.
        AppLogCapture log;
        NetworkService service(std::make_unique<ReachabilitySourceFake>(c.reachability));
        // The spy can only attach once the constructor has returned. A first update sent from
        // inside the constructor would be missed and the wait below would fail.
        QSignalSpy spy(&service, &NetworkService::isConnectedChanged);
        EXPECT_TRUE(service.isConnected());
        EXPECT_TRUE(log.lines().isEmpty());

        ASSERT_TRUE(TestUtils::waitUntil([&spy] { return spy.size() >= 1; }));
        EXPECT_EQ(spy.at(0).at(0).toBool(), c.connected);
        EXPECT_EQ(service.isConnected(), c.connected);
        EXPECT_THAT(log.lines(), ElementsAre(c.connected ? kOnline : kOffline));
    }
}

TEST(NetworkService, MonitoringFollowsTheSourcesChanges)
{
    auto owned = std::make_unique<ReachabilitySourceFake>(Reachability::Online);
    // Taken before the move empties owned. The test relies on the service keeping the source alive
    // until the end.
    ReachabilitySourceFake* source = owned.get();
    NetworkService service(std::move(owned));
    QSignalSpy spy(&service, &NetworkService::isConnectedChanged);
    // Lets the initial update pass before the log capture starts. It is signal one of the three
    // counted at the end; the two changes add the others.
    ASSERT_TRUE(TestUtils::waitUntil([&spy] { return spy.size() >= 1; }));

    AppLogCapture log;
    // No event loop pass follows before the check, so the service has to handle the signal within
    // this call.
    source->change(Reachability::Disconnected);
    EXPECT_FALSE(service.isConnected());
    source->change(Reachability::Site);
    EXPECT_TRUE(service.isConnected());
    EXPECT_THAT(log.lines(), ElementsAre(kOffline, kOnline));
    ASSERT_EQ(spy.size(), 3);
}

// Qt's own backend where one loads; without one (as in a container) the service stays
// connected and says nothing, rather than blocking every request.
TEST(NetworkService, SystemMonitoringFollowsQtsBackendOrStaysConnected)
{
    AppLogCapture log;
    NetworkService service(NetworkService::Monitoring::system);
    QSignalSpy spy(&service, &NetworkService::isConnectedChanged);
    EXPECT_TRUE(service.isConnected());
    EXPECT_TRUE(log.lines().isEmpty());

    // Asked after the service is built, since instance() stays null until a backend has been
    // loaded.
    if (!QNetworkInformation::instance()) {
        // The first update would be a zero-delay call: one pass of the event loop runs it.
        QCoreApplication::processEvents();
        EXPECT_EQ(spy.size(), 0);
        EXPECT_TRUE(service.isConnected());
        EXPECT_TRUE(log.lines().isEmpty());
        return;
    }
    ASSERT_TRUE(TestUtils::waitUntil([&spy] { return spy.size() >= 1; }));
    const QStringList lines = log.lines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.first(), service.isConnected() ? kOnline : kOffline);
    const auto reachability = QNetworkInformation::instance()->reachability();
    EXPECT_EQ(service.isConnected(), reachability != QNetworkInformation::Reachability::Disconnected);
}

TEST(NetworkService, TestsCanInstallTheSharedInstance)
{
    // Manual monitoring keeps real network changes from interfering with the state set below.
    auto fresh = std::make_unique<NetworkService>(NetworkService::Monitoring::manual);
    NetworkService* installed = fresh.get();
    NetworkService::installShared(std::move(fresh));
    EXPECT_EQ(&NetworkService::shared(), installed);
    NetworkService::shared().handlePathUpdate(false);
    EXPECT_FALSE(NetworkService::shared().isConnected());
    // The instance just set offline must not stay shared for later tests in the same process.
    NetworkService::installShared(nullptr);
}
