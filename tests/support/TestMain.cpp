#ifdef QUIBLY_TEST_WIDGETS
#include <QApplication>
#else
#include <QCoreApplication>
#endif
#include <QStandardPaths>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

// One application object per test executable: a QApplication on the platform CTest chose
// (offscreen or xcb) for the desktop's tests, a QCoreApplication for the server's harness, which
// must build where no GUI module is installed. Settings and data go to throw-away locations.
//
// A binary in which nothing failed but something was skipped exits with 77, which CTest
// reports as skipped (SKIP_RETURN_CODE in cmake/QuiblyTest.cmake): a skip never reads as a
// pass. Any failure exits 1 as before, whatever was skipped.
namespace {
constexpr int skippedExitCode = 77;
#ifdef QUIBLY_TEST_WIDGETS
using TestApplication = QApplication;
#else
using TestApplication = QCoreApplication;
#endif
} // namespace

int main(int argc, char* argv[])
{
    QStandardPaths::setTestModeEnabled(true);
    TestApplication app(argc, argv);
    TestApplication::setOrganizationName(QStringLiteral("QuiblyTests"));
    TestApplication::setApplicationName(QStringLiteral("QuiblyTests"));
    ::testing::InitGoogleMock(&argc, argv);
    const int result = RUN_ALL_TESTS();
    const ::testing::UnitTest& run = *::testing::UnitTest::GetInstance();
    if (result == 0 && run.skipped_test_count() > 0)
        return skippedExitCode;
    return result;
}
