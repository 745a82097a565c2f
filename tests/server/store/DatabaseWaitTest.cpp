// The server's start when the database comes up after it (a deployment starting both at once):
// it keeps trying an unreachable database with growing pauses, within its budget, and gives up
// at once on anything else.
#include "support/server/PgTestSupport.h"

#include "server/store/DatabaseWait.h"
#include "server/store/PgConnection.h"

#include <gmock/gmock.h>

using namespace cloud;
using Pause = server::DatabaseWait::Pause;

namespace {

// Gives the code of a CloudError, or nullopt when the call returns normally. Other exception types
// pass through and fail the test.
std::optional<int> failureOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const CloudError& error) {
        return error.code();
    }
    return std::nullopt;
}

// A host that starts with a slash is a socket folder to libpq. As this one does not exist,
// connecting fails at once and without any network.
const std::string unreachableUrl = "postgresql:///none?host=/nonexistent-quibly-socket-folder";

struct Recorded {
    std::vector<Pause> pauses;
    QStringList lines;
};

// Replaces the real sleep with a recorder, so the tests take no time and can compare the pauses
// exactly. The pauses double from 100 up to the cap of 400. The callbacks hold a reference to
// recorded, which must therefore outlive the returned wait.
server::DatabaseWait waitRecordingInto(Recorded& recorded, Pause budget)
{
    server::DatabaseWait wait;
    wait.budget = budget;
    wait.firstPause = Pause(100);
    wait.longestPause = Pause(400);
    wait.sleep = [&recorded](Pause pause) { recorded.pauses.push_back(pause); };
    wait.log = [&recorded](const QString& line) { recorded.lines << line; };
    return wait;
}

struct WaitCase {
    const char* name;
    int failuresBeforeSuccess; // -1: never succeeds
    int failureCode;
    Pause budget;
    // Empty when run is expected to return normally.
    std::optional<int> thrown;
    std::vector<Pause> pauses;
};

class DatabaseWaitTableTest : public ::testing::TestWithParam<WaitCase> { };

TEST_P(DatabaseWaitTableTest, triesAgainOnlyWhileTheDatabaseIsUnreachableAndTheBudgetLasts)
{
    const WaitCase& row = GetParam();
    Recorded recorded;
    int attempts = 0;
    // With failuresBeforeSuccess at 3, attempts 1 to 3 throw and the fourth returns, which makes
    // three pauses; -1 throws each time.
    const auto attempt = [&] {
        ++attempts;
        if (row.failuresBeforeSuccess < 0 || attempts <= row.failuresBeforeSuccess)
            throw CloudError::database(CloudError::Code(row.failureCode), QStringLiteral("detail %1").arg(attempts));
    };
    const std::optional<int> thrown = failureOf([&] { waitRecordingInto(recorded, row.budget).run(attempt); });

    EXPECT_EQ(thrown, row.thrown);
    EXPECT_EQ(recorded.pauses, row.pauses);
    // One line is logged per pause, so a failure that ends the wait adds none.
    EXPECT_EQ(recorded.lines.size(), qsizetype(row.pauses.size()));
    for (const QString& line : recorded.lines)
        EXPECT_THAT(line.toStdString(), ::testing::HasSubstr("cannot be reached yet"));
}

INSTANTIATE_TEST_SUITE_P(Cases, DatabaseWaitTableTest,
    ::testing::Values(WaitCase { "reachableAtOnce", 0, CloudError::unavailable, Pause(1000), std::nullopt, {} },
        WaitCase { "upAfterThreeTries", 3, CloudError::unavailable, Pause(10000), std::nullopt,
            { Pause(100), Pause(200), Pause(400) } },
        // 100 + 200 + 400 + 400 = 1100 > 1000: the fourth pause no longer fits.
        WaitCase { "budgetSpent", -1, CloudError::unavailable, Pause(1000), CloudError::unavailable,
            { Pause(100), Pause(200), Pause(400) } },
        WaitCase { "zeroBudgetTriesOnce", -1, CloudError::unavailable, Pause(0), CloudError::unavailable, {} },
        WaitCase {
            "otherFailuresEndTheStartAtOnce", -1, CloudError::internal, Pause(10000), CloudError::internal, {} }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DatabaseWaitTest, connectsOnceTheDatabaseAnswers)
{
    if (PgTestSupport::databaseUrl().empty())
        GTEST_SKIP() << "QUIBLY_TEST_DATABASE_URL is not set (run through ctest or with-postgres.sh)";
    Recorded recorded;
    server::DatabaseWait wait = waitRecordingInto(recorded, Pause(10000));
    // The database "comes up" during the second pause.
    std::string url = unreachableUrl;
    // Takes the place of the recording sleep and so has to note the pause itself. The attempt
    // below reads url by reference: the first two tries use the unreachable address, and the
    // third, after the switch, the real one.
    wait.sleep = [&](Pause pause) {
        recorded.pauses.push_back(pause);
        if (recorded.pauses.size() == 2)
            url = PgTestSupport::databaseUrl();
    };
    int backend = 0;
    wait.run([&] { backend = server::PgConnection(url).backendPid(); });

    // A backend's process id is positive, so the initial 0 would show that no connection was made.
    EXPECT_GT(backend, 0);
    EXPECT_EQ(recorded.pauses.size(), 2u);
    EXPECT_EQ(recorded.lines.size(), 2);
}

} // namespace
