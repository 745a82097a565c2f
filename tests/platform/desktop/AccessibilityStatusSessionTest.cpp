/*
 * Checks the reported accessibility status on the session bus, on a connection that was never
 * opened and on a display number expected to have no server. A table run on a fake then checks
 * that trust needs both the bus and the input extensions.
 */
#include "platform/desktop/AccessibilityStatusDesktop.h"
#include "support/fakes/AccessibilityStatusFake.h"

#include "support/GenerousLimits.h"
#include "support/TestUtils.h"

#include <gtest/gtest.h>

// The bus tests use the accessibility bus launcher that the test session's D-Bus starts.

TEST(AccessibilityStatusTest, EnablingTheBusIsReportedBack)
{
    // The first call may start the accessibility bus launcher: on a busy machine, seconds.
    AccessibilityStatusDesktop status(QDBusConnection::sessionBus(), QString(), GenerousLimits::timeout);
    // Enabling is awaited first, so the query below reads the state after the change.
    EXPECT_TRUE(TestUtils::await(status.enableBus()));
    EXPECT_TRUE(TestUtils::await(status.isBusEnabled()));
}

TEST(AccessibilityStatusTest, NoBusMeansNotEnabledRatherThanAnError)
{
    // Looking up a name under which no connection was made gives a disconnected QDBusConnection,
    // so both calls must yield false.
    AccessibilityStatusDesktop status(QDBusConnection(QStringLiteral("never-connected")));
    EXPECT_FALSE(TestUtils::await(status.isBusEnabled()));
    EXPECT_FALSE(TestUtils::await(status.enableBus()));
}

TEST(AccessibilityStatusTest, NoDisplayMeansNoInputExtensions)
{
    // The session bus is a real one here, so the missing display is what has to withhold trust.
    AccessibilityStatusDesktop status(QDBusConnection::sessionBus(), QStringLiteral(":987"));
    EXPECT_FALSE(status.hasInputExtensions());
    EXPECT_FALSE(TestUtils::await(status.isTrusted()));
}

TEST(AccessibilityStatusTest, TrustedOnlyWithTheBusAndTheExtensions)
{
    // The four rows cover every combination of the two inputs; only the first, with both true,
    // expects trust.
    const struct {
        bool bus;
        bool extensions;
        bool trusted;
    } cases[] = { { true, true, true }, { false, true, false }, { true, false, false }, { false, false, false } };
    for (const auto& c : cases) {
        AccessibilityStatusFake status;
        status.busEnabled = c.bus;
        status.inputExtensions = c.extensions;
        EXPECT_EQ(TestUtils::await(status.isTrusted()), c.trusted) << c.bus << c.extensions;
    }
}
