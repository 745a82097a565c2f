// The tests that do not run in the private session (cmake/QuiblyTest.cmake) cannot reach the
// desktop of whoever started ctest.
#include <QDBusConnection>

#include <gtest/gtest.h>

TEST(TestIsolation, NoSessionBusAndNoDisplay)
{
    EXPECT_FALSE(QDBusConnection::sessionBus().isConnected());
    EXPECT_TRUE(qEnvironmentVariable("DISPLAY").isEmpty());
    EXPECT_TRUE(qEnvironmentVariable("AT_SPI_BUS_ADDRESS").isEmpty());
}
