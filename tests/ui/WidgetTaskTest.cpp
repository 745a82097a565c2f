/*
 * Checks how a coroutine started for a widget behaves around a wait. WidgetTask::start runs the
 * body, which awaits through task.guard; the test then opens a Gate to let the wait finish with a
 * value or an exception. While the widget lives, either one reaches the body; once it is deleted,
 * the body must not go on past the wait.
 */
#include "ui/WidgetTask.h"

#include "common/QuiblyError.h"
#include "support/TestUtils.h"

#include <QCoro/QCoroSignal>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Something a widget waits for, opened by the test.
class Gate final : public QObject {
    Q_OBJECT
signals:
    void opened(int value);
};

// Suspends until the gate emits opened, then returns the number the signal carried.
QCoro::Task<int> waitFor(Gate* gate)
{
    co_return co_await qCoro(gate, &Gate::opened);
}

// Throws only after the gate opens, so the failure arrives through the resumed wait and not while
// the task is being started.
QCoro::Task<int> failAfter(Gate* gate)
{
    co_await qCoro(gate, &Gate::opened);
    throw QuiblyError(QStringLiteral("test"), 7, QStringLiteral("boom"));
}

class Owner final : public QWidget {
public:
    int result = 0;
    QString failure;
};

TEST(WidgetTaskTest, ResumesTheBodyWhileTheOwnerLives)
{
    Gate gate;
    Owner owner;
    WidgetTask::start(&owner,
        [&owner, &gate](WidgetTask task) -> QCoro::Task<> { owner.result = co_await task.guard(waitFor(&gate)); });
    // The body is suspended at the gate by now, so nothing has been written yet.
    EXPECT_EQ(owner.result, 0);
    emit gate.opened(42);
    EXPECT_TRUE(TestUtils::waitUntil([&] { return owner.result == 42; }));
}

TEST(WidgetTaskTest, PassesTheFailureToTheBodyWhileTheOwnerLives)
{
    Gate gate;
    Owner owner;
    WidgetTask::start(&owner, [&owner, &gate](WidgetTask task) -> QCoro::Task<> {
        try {
            co_await task.guard(failAfter(&gate));
        } catch (const QuiblyError& error) {
            owner.failure = error.localizedDescription();
        }
    });
    emit gate.opened(0);
    EXPECT_TRUE(TestUtils::waitUntil([&] { return owner.failure == QStringLiteral("boom"); }));
}

// Under AddressSanitizer a body that ran on would write into freed memory here.
TEST(WidgetTaskTest, EndsQuietlyWhenTheOwnerIsDeletedDuringTheWait)
{
    for (const bool fail : { false, true }) {
        Gate gate;
        auto owner = std::make_unique<Owner>();
        // Shared between the body and the test, so the flag can still be read whatever has become
        // of the body.
        auto reached = std::make_shared<bool>(false);
        Owner* raw = owner.get();
        WidgetTask::start(raw, [raw, &gate, reached, fail](WidgetTask task) -> QCoro::Task<> {
            // (No ?: around the tasks: GCC 12 mishandles conditional temporaries in co_await.)
            QCoro::Task<int> wait = fail ? failAfter(&gate) : waitFor(&gate);
            try {
                const int value = co_await task.guard(std::move(wait));
                raw->result = value;
            } catch (const QuiblyError& error) {
                raw->failure = error.localizedDescription();
            }
            *reached = true;
        });
        // The order matters: the owner goes first, then the wait completes, and processing events
        // gives a queued resumption its chance to run before the flag is checked.
        owner.reset();
        emit gate.opened(1);
        QCoreApplication::processEvents();
        EXPECT_FALSE(*reached) << "fail=" << fail;
    }
}

} // namespace

#include "WidgetTaskTest.moc"
