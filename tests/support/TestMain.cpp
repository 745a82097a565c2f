#include <QApplication>
#include <QStandardPaths>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

// One QApplication per test executable, on the platform CTest chose (offscreen or xcb).
// Settings and data go to throw-away locations.
//
// A binary in which nothing failed but something was skipped exits with 77, which CTest
// reports as skipped (SKIP_RETURN_CODE in cmake/QuiblyTest.cmake): a skip never reads as a
// pass. Any failure exits 1 as before, whatever was skipped.
namespace {
constexpr int skippedExitCode = 77;
}

int main(int argc, char* argv[])
{
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("QuiblyTests"));
    QApplication::setApplicationName(QStringLiteral("QuiblyTests"));
    ::testing::InitGoogleMock(&argc, argv);
    const int result = RUN_ALL_TESTS();
    const ::testing::UnitTest& run = *::testing::UnitTest::GetInstance();
    if (result == 0 && run.skipped_test_count() > 0)
        return skippedExitCode;
    return result;
}
