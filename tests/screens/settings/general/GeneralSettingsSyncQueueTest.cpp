/*
 * Checks that the sync queue runs its write callback one at a time and folds requests made
 * meanwhile into a single follow-up. The test store picks up its value when a write starts and
 * lands it after a timer, so writes running side by side would finish in the wrong order and be
 * noticed. The other tests cover a request after idle, a write that throws and a queue destroyed
 * in the middle of a write.
 */
#include "screens/settings/general/GeneralSettingsSyncQueue.h"

#include "support/TestUtils.h"

#include <QCoro/QCoroTimer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;

namespace {

// A store that keeps the last value written, and a write that reads the "current setting"
// when it starts and takes a given time to land.
struct SlowStore {
    QString current;
    QString stored;
    QStringList landed;
    int started = 0;
    int inFlight = 0;
    int maxInFlight = 0;
    std::chrono::milliseconds firstDelay = 200ms;
    std::chrono::milliseconds laterDelay = 10ms;

    QCoro::Task<> write()
    {
        // Copied before the first suspension, so edits made while the timer runs belong to the
        // next write.
        const QString value = current;
        // With 200 ms against 10 ms, overlapping writes would land "abc" first and then overwrite
        // it with "a".
        const auto delay = started == 0 ? firstDelay : laterDelay;
        ++started;
        ++inFlight;
        maxInFlight = std::max(maxInFlight, inFlight);
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(delay);
        co_await timer;
        stored = value;
        landed.append(value);
        --inFlight;
    }
};

} // namespace

TEST(GeneralSettingsSyncQueueTest, SlowFirstWriteNeverLandsAfterALaterOne)
{
    SlowStore store;
    GeneralSettingsSyncQueue queue([&] { return store.write(); });

    for (const QString& typed : { QStringLiteral("a"), QStringLiteral("ab"), QStringLiteral("abc") }) {
        store.current = typed;
        // The first request must start its write before it returns: "a" is read at once, while
        // "ab" is replaced by "abc" before the follow-up reads it.
        queue.request();
    }
    ASSERT_TRUE(TestUtils::waitUntil([&] { return !queue.isWriting(); }));

    EXPECT_EQ(store.stored, QStringLiteral("abc"));
    EXPECT_EQ(store.landed.last(), QStringLiteral("abc"));
    EXPECT_EQ(store.maxInFlight, 1);
    // The edits made during the first write fold into one follow-up write.
    EXPECT_EQ(store.landed, (QStringList { QStringLiteral("a"), QStringLiteral("abc") }));
}

TEST(GeneralSettingsSyncQueueTest, RequestAfterIdleStartsAFreshWrite)
{
    SlowStore store;
    store.firstDelay = 1ms;
    GeneralSettingsSyncQueue queue([&] { return store.write(); });

    store.current = QStringLiteral("one");
    queue.request();
    ASSERT_TRUE(TestUtils::waitUntil([&] { return !queue.isWriting(); }));
    store.current = QStringLiteral("two");
    queue.request();
    ASSERT_TRUE(TestUtils::waitUntil([&] { return !queue.isWriting(); }));

    EXPECT_EQ(store.landed, (QStringList { QStringLiteral("one"), QStringLiteral("two") }));
}

TEST(GeneralSettingsSyncQueueTest, FailedWriteDoesNotStopTheQueue)
{
    int calls = 0;
    GeneralSettingsSyncQueue* queue = nullptr;
    auto write = [&]() -> QCoro::Task<> {
        ++calls;
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(5ms);
        co_await timer;
        // Compared after the wait. With one write at a time, calls is still 1 when the first timer
        // fires, so that write throws; the second sees 2 and completes.
        if (calls == 1)
            throw std::runtime_error("offline");
    };
    GeneralSettingsSyncQueue owned(write);
    queue = &owned;
    queue->request();
    // Arrives during the failing write and must still be served after the exception.
    queue->request();
    ASSERT_TRUE(TestUtils::waitUntil([&] { return !queue->isWriting(); }));
    EXPECT_EQ(calls, 2);
}

TEST(GeneralSettingsSyncQueueTest, QueueDeletedDuringAWriteTouchesNothing)
{
    SlowStore store;
    store.firstDelay = 20ms;
    auto queue = std::make_unique<GeneralSettingsSyncQueue>([&] { return store.write(); });
    queue->request();
    // Leaves a follow-up pending at the moment the queue is destroyed.
    queue->request();
    queue.reset();
    // The running write outlives its queue and still uses the local store, so the test must not
    // return before it has landed.
    ASSERT_TRUE(TestUtils::waitUntil([&] { return store.inFlight == 0 && store.started > 0; }));
    // Time enough for a wrongly started follow-up to show in the started count.
    QTest::qWait(50);
    // The follow-up write is not started for a queue that is gone.
    EXPECT_EQ(store.started, 1);
}
