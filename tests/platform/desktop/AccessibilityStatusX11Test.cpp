#include "platform/desktop/AccessibilityStatusDesktop.h"

#include "support/TestUtils.h"

#include <gtest/gtest.h>

TEST(AccessibilityStatusX11Test, TheTestDisplayHasXTestAndXInput22)
{
    AccessibilityStatusDesktop status;
    EXPECT_TRUE(status.hasInputExtensions());
    ASSERT_TRUE(TestUtils::await(status.enableBus()));
    EXPECT_TRUE(TestUtils::await(status.isTrusted()));
}
