// Whether transactions decoded from the log can be seen yet, from pg_current_snapshot()'s text.
#include "server/store/PgSnapshotText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using server::PgSnapshotText;

namespace {

TEST(PgSnapshotTextTest, aTransactionShowsOnceFinishedAndNotRunning)
{
    constexpr std::uint32_t top = 0xffffffff;
    struct Case {
        const char* snapshot;
        std::vector<std::uint32_t> ids;
        bool shows;
    };
    const Case cases[] = {
        { "10:20:", { 9, 15, 19 }, true },
        { "10:20:", { 20 }, false }, // xmax: not finished when the snapshot was taken
        { "10:20:", { 15, 25 }, false },
        { "10:20:12,15", { 15 }, false }, // still running
        { "10:20:12,15", { 13 }, true },
        { "10:20:12,15", {}, true },
        // Across the wrap of the 32-bit ids: xmax is 2^32 + 5.
        { "4294967290:4294967301:", { top }, true }, // the epoch before
        { "4294967290:4294967301:", { 3 }, true },
        { "4294967290:4294967301:", { 6 }, false },
        { "4294967290:4294967301:4294967295", { top }, false },
        // In the first epoch an id above xmax cannot be an earlier one.
        { "3:5:", { top }, false },
        // Not a snapshot.
        { "", { 1 }, false },
        { "abc", { 1 }, false },
        { "1:x:", { 1 }, false },
        { "1:20:3,y", { 1 }, false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(PgSnapshotText::showsAll(c.snapshot, c.ids), c.shows) << c.snapshot << " " << c.ids.size();
}

} // namespace
