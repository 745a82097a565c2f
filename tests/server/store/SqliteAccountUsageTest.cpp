// The developer store's count of an account's feedback: the day's creations as kept, over a
// day that the test's clock moves, and the bytes of the documents in the open transaction.
#include "server/store/SqliteAccountUsage.h"

#include "cloud/local/SqliteStore.h"

#include <gtest/gtest.h>

namespace {

TEST(SqliteAccountUsageTest, aDaysCreationsCountOnlyWhenKeptAndOnlyForADay)
{
    cloud::local::SqliteStore store(QStringLiteral(":memory:"));
    QDateTime now = QDateTime::fromString(QStringLiteral("2026-03-01T09:00:00Z"), Qt::ISODate);
    server::SqliteAccountUsage usage(store, [&] { return now; });
    const auto create = [&](const QString& owner, const QString& id) {
        store.store("feedbacks", id, { { "userId", owner }, { "text", QStringLiteral("hello") } });
        return usage.lockedUsage("feedbacks", "userId", owner, 1);
    };

    store.begin();
    const server::AccountUsage::Usage first = create("a", "F1");
    EXPECT_EQ(first.recent, 1);
    EXPECT_GT(first.bytes, 0);
    usage.keep("feedbacks", "a", 1);
    store.commit();

    // Refused (not kept) and rolled back: it counts for nothing after.
    store.begin();
    const server::AccountUsage::Usage refused = create("a", "F2");
    EXPECT_EQ(refused.recent, 2);
    EXPECT_EQ(refused.bytes, 2 * first.bytes);
    store.rollback();

    store.begin();
    EXPECT_EQ(create("a", "F3").recent, 2);
    EXPECT_EQ(create("b", "F4").recent, 1); // another account's own count
    store.rollback();

    // A day later the first no longer counts as recent; its bytes still do.
    now = now.addSecs(24 * 60 * 60);
    store.begin();
    const server::AccountUsage::Usage later = create("a", "F5");
    EXPECT_EQ(later.recent, 1);
    EXPECT_EQ(later.bytes, 2 * first.bytes);
    store.rollback();
}

} // namespace
