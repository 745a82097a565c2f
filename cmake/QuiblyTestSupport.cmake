# The tests' support code (tests/support), defined here rather than in tests/ because the
# benchmarks are built on it too: a build with QUIBLY_BUILD_TESTS=OFF still builds every benchmark.
#
# Two sides, as in the product:
#   quibly_test_harness  the server's and the shared backend's tests: GoogleTest, a
#                        QCoreApplication, the server in process and clients of it. Qt Core and
#                        Network only, so it builds in a server-only build (QUIBLY_BUILD_APP=OFF).
#   quibly_test_support  the desktop's tests: a QApplication, the fake desktop, the app's layers.
# Both sit on quibly_test_core, the support files that need nothing of the desktop.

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

# A server-only build makes nothing else here when it builds only the server's benchmark.
if(NOT QUIBLY_BUILD_APP AND NOT QUIBLY_BUILD_TESTS)
  return()
endif()
find_package(GTest REQUIRED)

# Which support files need nothing of the desktop, as regular expressions on their paths: the
# folders of the server, the cloud backends and the mail sink, and a few files beside them.
# Everything else in tests/support belongs to the desktop's side.
set(QUIBLY_TEST_CORE_FILES
  "/support/(server|cloud|smtp)/"
  "/support/(TestUtils|ScopedTimeZone|AppLogCapture|QuiblyServerProcess|TrustedDatabase|ServerTestClient)\\."
  "/support/fakes/(QuiblyServerFake|FaultInjector)\\.")
list(JOIN QUIBLY_TEST_CORE_FILES "|" core_pattern)
file(GLOB_RECURSE SUPPORT_SOURCES CONFIGURE_DEPENDS ${QUIBLY_SUPPORT_DIR}/*.cpp ${QUIBLY_SUPPORT_DIR}/*.h)
list(FILTER SUPPORT_SOURCES EXCLUDE REGEX "/support/(selection_helper/|TestMain\\.cpp$)")
list(REMOVE_ITEM SUPPORT_SOURCES ${QUIBLY_SERVER_HARNESS_SOURCES})
set(CORE_SUPPORT_SOURCES ${SUPPORT_SOURCES})
list(FILTER CORE_SUPPORT_SOURCES INCLUDE REGEX "${core_pattern}")
set(DESKTOP_SUPPORT_SOURCES ${SUPPORT_SOURCES})
list(FILTER DESKTOP_SUPPORT_SOURCES EXCLUDE REGEX "${core_pattern}")

# The outside headers nearly every test includes (gtest, Qt, QCoro), never our own: a change to
# one would rebuild every test. Precompiled once per side and reused by its test executables.
# X11 headers stay out: tests include them last.
set(QUIBLY_TEST_CORE_PCH
  <gmock/gmock.h> <gtest/gtest.h>
  <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QElapsedTimer> <QFile> <QFileInfo>
  <QJsonArray> <QJsonDocument> <QJsonObject> <QObject> <QPointer> <QProcess> <QRegularExpression>
  <QSettings> <QString> <QStringList> <QTemporaryDir> <QTimeZone> <QTimer> <QUrl> <QVariant>
  <QCoro/QCoroTask> <QCoro/QCoroTimer>
  <chrono> <functional> <map> <memory> <optional> <string> <vector>)

add_library(quibly_test_core STATIC ${CORE_SUPPORT_SOURCES})
target_include_directories(quibly_test_core PUBLIC ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(quibly_test_core PUBLIC quibly_server_harness quibly_server_http quibly_cloud_client
                      Qt6::Core Qt6::Network GTest::gtest GTest::gmock)
# ccache hashes the precompiled header a compile used only when the preprocessor names it.
target_compile_options(quibly_test_core PUBLIC $<$<CXX_COMPILER_ID:GNU>:-fpch-preprocess>)

# The services' document records (TeamData, UserData, InvitationData, ...), which the server's
# tests write as the app would. They use only cloud/ and common/, so the harness compiles them
# itself instead of linking the app's services layer with its desktop.
set(QUIBLY_TEST_RECORD_SOURCES)
foreach(record DocumentReader RecordDecodeError TeamData UserData InvitationData InvitationEmail FeedbackData)
  list(APPEND QUIBLY_TEST_RECORD_SOURCES ${CMAKE_SOURCE_DIR}/src/services/${record}.cpp)
endforeach()
add_library(quibly_test_records STATIC ${QUIBLY_TEST_RECORD_SOURCES})
target_link_libraries(quibly_test_records PUBLIC quibly_cloud)

# The server's harness: the core support, the records and a main with a QCoreApplication.
add_library(quibly_test_harness STATIC ${QUIBLY_SUPPORT_DIR}/TestMain.cpp)
target_link_libraries(quibly_test_harness PUBLIC quibly_test_core quibly_test_records)
target_precompile_headers(quibly_test_harness PRIVATE ${QUIBLY_TEST_CORE_PCH})

if(NOT QUIBLY_BUILD_APP)
  return()
endif()

# The desktop's side: test main (a QApplication on the platform the environment chooses), fake
# servers and desktop parts, helper functions.
add_library(quibly_test_support STATIC ${DESKTOP_SUPPORT_SOURCES} ${QUIBLY_SUPPORT_DIR}/TestMain.cpp)
# Public: the precompiled header is the support library's, and compiles that use it must define
# what it was built with.
target_compile_definitions(quibly_test_support PUBLIC QUIBLY_TEST_WIDGETS)
target_link_libraries(quibly_test_support PUBLIC quibly_test_core quibly_screens Qt6::Test Qt6::Network)
target_precompile_headers(quibly_test_support PRIVATE ${QUIBLY_TEST_CORE_PCH}
  <QApplication> <QClipboard> <QGuiApplication> <QImage> <QLabel> <QLineEdit> <QMimeData>
  <QPlainTextEdit> <QPushButton> <QSignalSpy> <QTest> <QWidget>)

# The window whose selection the desktop tests read (and the benchmarks too: they find it in
# tests/ of the build folder).
add_executable(selection_helper ${QUIBLY_SUPPORT_DIR}/selection_helper/main.cpp)
target_link_libraries(selection_helper PRIVATE Qt6::Widgets)
set_target_properties(selection_helper PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
