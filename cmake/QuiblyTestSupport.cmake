# The tests' support code (tests/support), defined here rather than in tests/ because the
# benchmarks are built on it too: a build with QUIBLY_BUILD_TESTS=OFF still builds every benchmark.

# A quibly-server inside the process and plain clients of it (HTTP, WebSocket, an SMTP sink):
# what the server tests and ServerBench share. Neither the app nor GoogleTest is linked; whoever
# includes server/ServerTestSupport.h links quibly_server_http.
find_package(Boost 1.74 REQUIRED)
find_package(Threads REQUIRED)
set(QUIBLY_SUPPORT_DIR ${CMAKE_SOURCE_DIR}/tests/support)
set(QUIBLY_SERVER_HARNESS_SOURCES
  ${QUIBLY_SUPPORT_DIR}/ServerTestClient.cpp ${QUIBLY_SUPPORT_DIR}/ServerTestClient.h
  ${QUIBLY_SUPPORT_DIR}/smtp/SmtpSink.cpp ${QUIBLY_SUPPORT_DIR}/smtp/SmtpSink.h
  ${QUIBLY_SUPPORT_DIR}/server/ServerTestSupport.h ${QUIBLY_SUPPORT_DIR}/TestUtils.h)
add_library(quibly_server_harness STATIC ${QUIBLY_SERVER_HARNESS_SOURCES})
target_include_directories(quibly_server_harness PUBLIC ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(quibly_server_harness PUBLIC Qt6::Core Qt6::Network Boost::headers Threads::Threads)

# Everything else the tests share: test main (a QApplication on the platform the environment
# chooses), fake servers and desktop parts, helper functions.
find_package(GTest REQUIRED)
file(GLOB_RECURSE SUPPORT_SOURCES CONFIGURE_DEPENDS ${QUIBLY_SUPPORT_DIR}/*.cpp ${QUIBLY_SUPPORT_DIR}/*.h)
list(FILTER SUPPORT_SOURCES EXCLUDE REGEX "/support/selection_helper/")
list(REMOVE_ITEM SUPPORT_SOURCES ${QUIBLY_SERVER_HARNESS_SOURCES})
add_library(quibly_test_support STATIC ${SUPPORT_SOURCES})
target_include_directories(quibly_test_support PUBLIC ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(quibly_test_support PUBLIC quibly_screens quibly_server_harness Qt6::Test Qt6::Network GTest::gtest
                      GTest::gmock)

# Precompiled once with the support library and reused by every test executable: the outside
# headers nearly every test includes (gtest, Qt Core/Widgets/Test, QCoro), never our own (a
# change to one would rebuild every test). X11 headers stay out: tests include them last.
target_precompile_headers(quibly_test_support PRIVATE
  <gmock/gmock.h> <gtest/gtest.h>
  <QApplication> <QByteArray> <QClipboard> <QCoreApplication> <QDateTime> <QDir> <QElapsedTimer>
  <QFile> <QFileInfo> <QGuiApplication> <QImage> <QJsonArray> <QJsonDocument> <QJsonObject>
  <QLabel> <QLineEdit> <QMimeData> <QObject> <QPlainTextEdit> <QPointer> <QProcess> <QPushButton>
  <QRegularExpression> <QSettings> <QSignalSpy> <QString> <QStringList> <QTemporaryDir> <QTest>
  <QTimeZone> <QTimer> <QUrl> <QVariant> <QWidget>
  <QCoro/QCoroTask> <QCoro/QCoroTimer>
  <chrono> <functional> <map> <memory> <optional> <string> <vector>)
# ccache hashes the precompiled header a compile used only when the preprocessor names it.
target_compile_options(quibly_test_support PUBLIC $<$<CXX_COMPILER_ID:GNU>:-fpch-preprocess>)

# The window whose selection the desktop tests read (and the benchmarks too: they find it in
# tests/ of the build folder).
add_executable(selection_helper ${QUIBLY_SUPPORT_DIR}/selection_helper/main.cpp)
target_link_libraries(selection_helper PRIVATE Qt6::Widgets)
set_target_properties(selection_helper PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
