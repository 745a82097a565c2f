#include "platform/desktop/AccessibilityStatusDesktop.h"

#include "support/GenerousLimits.h"
#include "support/TestUtils.h"

#include <gtest/gtest.h>

TEST(AccessibilityStatusX11Test, TheTestDisplayHasXTestAndXInput22)
{
    // The first call may start the accessibility bus launcher: on a busy machine, seconds.
    AccessibilityStatusDesktop status(QDBusConnection::sessionBus(), QString(), GenerousLimits::timeout);
    EXPECT_TRUE(status.hasInputExtensions());
    ASSERT_TRUE(TestUtils::await(status.enableBus()));
    EXPECT_TRUE(TestUtils::await(status.isTrusted()));
}
