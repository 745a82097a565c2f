/*
 * Drives NotifierDBus against a fake notification server on a private bus, so the desktop's own
 * server takes no part. notify() returns at once; the capability query and the message shaped by
 * its answer are waited for with waitUntil, and the fake records what arrives for the checks.
 * Servers and notifiers are locals of the test bodies, so they are gone before the fixture's bus
 * is.
 */
#include "platform/desktop/NotifierDBus.h"

#include "support/GenerousLimits.h"
#include "support/NotificationServerFake.h"
#include "support/PrivateBus.h"
#include "support/TestUtils.h"

#include <gtest/gtest.h>

namespace {

class NotifierTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs without a bus.
    void SetUp() override { ASSERT_FALSE(m_bus.address().isEmpty()) << "dbus-daemon did not start"; }

    std::unique_ptr<NotificationServerFake> startServer(const QStringList& capabilities)
    {
        auto server = std::make_unique<NotificationServerFake>(capabilities, m_bus.address());
        // ASSERT_TRUE would not compile here, because gtest's fatal assertions need a function
        // returning void.
        EXPECT_TRUE(server->isRegistered());
        return server;
    }

    PrivateBus m_bus;
};

const QString kUnsafe = QStringLiteral("Tom & Jerry <b>bold</b> a > b");

// For a server that is to answer: it does, however busy the machine.
NotifierDBus::Timeouts generousTimeouts()
{
    return { GenerousLimits::timeout, GenerousLimits::timeout, GenerousLimits::timeout };
}

} // namespace

TEST_F(NotifierTest, BodyIsEscapedOnlyForMarkupServers)
{
    struct Case {
        QStringList capabilities;
        QString expectedBody;
    };
    const Case cases[] = {
        { { QStringLiteral("body"), QStringLiteral("body-markup") },
            QStringLiteral("Tom &amp; Jerry &lt;b&gt;bold&lt;/b&gt; a &gt; b") },
        { { QStringLiteral("body") }, kUnsafe },
    };
    // Server and notifier are both rebuilt in each pass: a notifier asks for capabilities once, so
    // a reused one would apply the first case's answer to the second.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capabilities.join(QLatin1Char(',')).toStdString());
        auto server = startServer(c.capabilities);
        NotifierDBus notifier(m_bus.connect(), generousTimeouts());
        notifier.notify(kUnsafe);
        // Has to come before waitUntil, which gives the message its chance to arrive.
        EXPECT_TRUE(server->notifications().isEmpty()) << "notify must not wait for the server";
        ASSERT_TRUE(TestUtils::waitUntil([&] { return server->notifications().size() == 1; }));
        const NotificationServerFake::Notification shown = server->notifications().first();
        EXPECT_EQ(shown.appName, QStringLiteral("Quibly"));
        EXPECT_EQ(shown.summary, QStringLiteral("Quibly"));
        EXPECT_EQ(shown.body, c.expectedBody);
        EXPECT_EQ(shown.replacesId, 0u);
        EXPECT_EQ(shown.expireTimeout, -1);
        EXPECT_TRUE(shown.actions.isEmpty());
        EXPECT_EQ(shown.hints.value(QStringLiteral("sound-name")).toString(), QStringLiteral("message-new-instant"));
    }
}

TEST_F(NotifierTest, CapabilitiesAreAskedOnceAndOrderIsKept)
{
    auto server = startServer({ QStringLiteral("body-markup") });
    NotifierDBus notifier(m_bus.connect(), generousTimeouts());
    // These three are sent back to back, before the test waits for any answer, so one query has to
    // serve them all without changing their order.
    notifier.notify(QStringLiteral("1"));
    notifier.notify(QStringLiteral("2"));
    notifier.notify(QStringLiteral("3"));
    ASSERT_TRUE(TestUtils::waitUntil([&] { return server->notifications().size() == 3; }));
    // Sent once the first three have arrived, so the answer is already known; the escaped < shows
    // that it is still applied, and the count below that it was not asked for again.
    notifier.notify(QStringLiteral("4 <"));
    ASSERT_TRUE(TestUtils::waitUntil([&] { return server->notifications().size() == 4; }));
    QStringList bodies;
    for (const auto& n : server->notifications())
        bodies << n.body;
    EXPECT_EQ(bodies,
        (QStringList { QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4 &lt;") }));
    EXPECT_EQ(server->capabilityQueries(), 1);
}

TEST_F(NotifierTest, AuthorizedOnlyWhenAServerAnswers)
{
    // Without a server the bus answers at once, whatever the timeout.
    NotifierDBus notifier(m_bus.connect(), generousTimeouts());
    EXPECT_FALSE(TestUtils::await(notifier.isAuthorized())) << "no server";

    auto server = startServer({ QStringLiteral("body") });
    // The same notifier said no a moment ago, so a failed check must not stick.
    EXPECT_TRUE(TestUtils::await(notifier.isAuthorized()));

    server->setSilent(true);
    // Uses the default timeouts, since running out of time is the expected result here and
    // generous ones would only lengthen the wait.
    NotifierDBus impatient(m_bus.connect());
    EXPECT_FALSE(TestUtils::await(impatient.isAuthorized())) << "a hung server times out";
}

TEST_F(NotifierTest, WithoutServerNotifyFailsQuietlyAndLaterServerStillGetsMessages)
{
    NotifierDBus notifier(m_bus.connect(), generousTimeouts());
    notifier.notify(QStringLiteral("lost"));
    // The failed capability query is not cached as "no markup": a server that appears later is asked.
    TestUtils::waitUntil([] { return false; }, 200);
    auto server = startServer({ QStringLiteral("body-markup") });
    notifier.notify(QStringLiteral("a & b"));
    // If "lost" were kept and sent to the new server, it would come first, and this count or the
    // body check below would fail.
    ASSERT_TRUE(TestUtils::waitUntil([&] { return server->notifications().size() == 1; }));
    EXPECT_EQ(server->notifications().first().body, QStringLiteral("a &amp; b"));
}
