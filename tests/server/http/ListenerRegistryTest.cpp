// A draining instance tells every listener to go away, including one whose handshake finished
// just after the drain began: its client already counts it as open.
#include "server/http/ListenerRegistry.h"

#include <gtest/gtest.h>

namespace {

TEST(ListenerRegistryTest, aListenerAddedAfterTheDrainBeganIsToldAtOnce)
{
    server::ListenerRegistry registry;
    int toldEarly = 0;
    int toldLate = 0;
    const int early = registry.add([&] { ++toldEarly; });
    EXPECT_EQ(toldEarly, 0);

    EXPECT_EQ(registry.goAwayAll(), 1);
    EXPECT_EQ(toldEarly, 1);

    const int late = registry.add([&] { ++toldLate; });
    EXPECT_EQ(toldLate, 1);
    EXPECT_EQ(registry.told(), 2);
    EXPECT_EQ(registry.count(), 2);
    registry.remove(early);
    registry.remove(late);
    EXPECT_EQ(registry.count(), 0);
}

} // namespace
