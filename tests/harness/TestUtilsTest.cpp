#include "support/TestUtils.h"

#include "common/QuiblyError.h"

#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

namespace {

QCoro::Task<int> failLater()
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    throw QuiblyError(QStringLiteral("Test"), 7, QStringLiteral("boom"));
}

QCoro::Task<int> answerLater()
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    co_return 42;
}

} // namespace

// A failing task must surface as an exception in the test instead of hanging it.
TEST(TestUtils, AwaitReturnsValuesAndRethrowsFailures)
{
    EXPECT_EQ(TestUtils::await(answerLater()), 42);
    EXPECT_THROW(TestUtils::await(failLater()), QuiblyError);
}
