#include <QApplication>
#include <QStandardPaths>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

// One QApplication per test executable, on the platform CTest chose (offscreen or xcb).
// Settings and data go to throw-away locations.
int main(int argc, char* argv[])
{
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("QuiblyTests"));
    QApplication::setApplicationName(QStringLiteral("QuiblyTests"));
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
