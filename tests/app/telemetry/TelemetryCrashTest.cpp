/*
 * Checks crash reporting in two stages: the service calls inside this process, and the file a
 * dying process leaves behind. The fixture tests clear the static breadcrumb ring, drive a
 * CrashlyticsService and compare what reaches the ring, the recording sink and stderr. The handler
 * tests start a helper process for each crash, since the test runner must survive, and read the
 * crash file once the helper has ended.
 */
#include "app/telemetry/CrashlyticsService.h"
#include "app/telemetry/TelemetryUserId.h"
#include "common/AppLog.h"
#include "common/BreadcrumbRing.h"
#include "common/CrashReporter.h"
#include "common/QuiblyError.h"

#include "support/TelemetryRecordingSink.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Both optional versions are filled in here; a test that needs them absent resets them on its own
// copy.
TelemetryEnvironment testEnvironment()
{
    return { QStringLiteral("12.0.0"), QStringLiteral("Debian GNU/Linux 12 (bookworm); linux 6.1.0"),
        QStringLiteral("1.0.0"), QStringLiteral("42"), QStringLiteral("ja-JP") };
}

class TelemetryCrashTest : public ::testing::Test {
protected:
    // The ring is static and outlives each fixture, so without this the exact list comparisons
    // below would also see lines of earlier tests.
    void SetUp() override { BreadcrumbRing::clear(); }

    // Must stay declared before crashlytics: members are initialised in declaration order and the
    // service is built from this pointer. Sharing it lets the tests read what the service
    // recorded.
    std::shared_ptr<TelemetryRecordingSink> sink = std::make_shared<TelemetryRecordingSink>();
    CrashlyticsService crashlytics { sink, testEnvironment() };
};

// What is left of one helper run. The lines come from a plain split, so a file that ends in a line
// break has an empty last entry.
struct CrashRun {
    QProcess::ExitStatus status;
    int exitCode;
    QStringList lines;
};

// Runs the helper to its end, then reads its crash file. If the file was never written, the result
// holds a single empty line, which the callers' size and index checks turn into a failure.
CrashRun runCrashingHelper(const QString& crashFile, const char* how, int breadcrumbs)
{
    QProcess helper;
    helper.start(QStringLiteral(QUIBLY_CRASH_HELPER),
        { QStringLiteral("crash"), crashFile, QString::fromLatin1(how), QString::number(breadcrumbs) });
    // The exit status and the file mean something only after the helper has ended; 20 seconds is
    // the limit for a helper that hangs.
    helper.waitForFinished(20000);
    QFile file(crashFile);
    file.open(QIODevice::ReadOnly);
    return { helper.exitStatus(), helper.exitCode(), QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')) };
}

} // namespace

TEST_F(TelemetryCrashTest, CustomKeysAreSetInOrderAndAbsentVersionsSkipped)
{
    crashlytics.setupCustomKeys();
    const QList<QJsonObject> keys = sink->ofKind(QStringLiteral("customKey"));
    QStringList names;
    for (const QJsonObject& key : keys)
        names.append(key.value(QStringLiteral("key")).toString());
    EXPECT_EQ(names,
        (QStringList { QStringLiteral("os_version"), QStringLiteral("app_version"), QStringLiteral("build_number"),
            QStringLiteral("system_language") }));
    EXPECT_EQ(crashlytics.customKeys().value(QStringLiteral("system_language")), QStringLiteral("ja-JP"));

    // With both versions reset, their keys must be missing altogether, not present with an empty
    // value. A second service with its own sink keeps the keys set above out of the result.
    TelemetryEnvironment bare = testEnvironment();
    bare.appVersion.reset();
    bare.buildNumber.reset();
    CrashlyticsService bareService(std::make_shared<TelemetryRecordingSink>(), bare);
    bareService.setupCustomKeys();
    EXPECT_EQ(bareService.customKeys().keys(),
        (QStringList { QStringLiteral("os_version"), QStringLiteral("system_language") }));
}

TEST_F(TelemetryCrashTest, RecordErrorWithContextLeavesBreadcrumbRecordAndConsoleLine)
{
    crashlytics.setUserID(QStringLiteral("uid-1"));
    testing::internal::CaptureStderr();
    // The description is full of printf-style directives. It has to come out unchanged on the
    // console and in the record, which fails if it is ever used as a format string.
    crashlytics.recordError(QuiblyError(QStringLiteral("GeminiError"), 3, QStringLiteral("100% %s %n %@ failed")),
        QStringLiteral("AppState.generateReply"));
    const std::string console = testing::internal::GetCapturedStderr();

    EXPECT_EQ(QString::fromStdString(console),
        QStringLiteral("Quibly: 🔥 CrashReporter Error: 100% %s %n %@ failed | Context: AppState.generateReply\n"));
    // Comparing the whole list also shows that only the context becomes a breadcrumb, not the
    // error text.
    EXPECT_EQ(BreadcrumbRing::lines(), QStringList { QStringLiteral("⚠️ Error context: AppState.generateReply") });

    const QJsonObject record = sink->last();
    EXPECT_EQ(record.value(QStringLiteral("kind")).toString(), QStringLiteral("nonFatalError"));
    EXPECT_EQ(record.value(QStringLiteral("domain")).toString(), QStringLiteral("GeminiError"));
    EXPECT_EQ(record.value(QStringLiteral("code")).toInt(), 3);
    EXPECT_EQ(record.value(QStringLiteral("description")).toString(), QStringLiteral("100% %s %n %@ failed"));
    EXPECT_EQ(record.value(QStringLiteral("context")).toString(), QStringLiteral("AppState.generateReply"));
    // The record carries the pseudonym, not the uid passed to setUserID.
    EXPECT_EQ(record.value(QStringLiteral("userId")).toString(), TelemetryUserId::of(QStringLiteral("uid-1")));
}

TEST_F(TelemetryCrashTest, RecordErrorWithoutContextWritesNoBreadcrumbAndSaysNone)
{
    testing::internal::CaptureStderr();
    crashlytics.recordError(std::runtime_error("disk full"));
    const std::string console = testing::internal::GetCapturedStderr();

    EXPECT_EQ(
        QString::fromStdString(console), QStringLiteral("Quibly: 🔥 CrashReporter Error: disk full | Context: none\n"));
    // The word "none" stands in for the context on the console and in the record, but must not
    // produce a breadcrumb.
    EXPECT_TRUE(BreadcrumbRing::lines().isEmpty());
    EXPECT_EQ(sink->last().value(QStringLiteral("domain")).toString(), QStringLiteral("std::runtime_error"));
    EXPECT_EQ(sink->last().value(QStringLiteral("context")).toString(), QStringLiteral("none"));
}

TEST_F(TelemetryCrashTest, ActionBreadcrumbsWithAndWithoutDetails)
{
    crashlytics.logAction(QStringLiteral("ダブルタップ検出"), QStringLiteral("トリガーキー: Control"));
    crashlytics.logAction(QStringLiteral("設定を開く"));
    EXPECT_EQ(BreadcrumbRing::lines(),
        (QStringList { QStringLiteral("🔸 Action: ダブルタップ検出 | トリガーキー: Control"),
            QStringLiteral("🔸 Action: 設定を開く") }));
}

TEST_F(TelemetryCrashTest, UserIdIsThePseudonymAndClearsToEmpty)
{
    crashlytics.setUserID(QStringLiteral("uid-1"));
    EXPECT_EQ(crashlytics.userId(), TelemetryUserId::of(QStringLiteral("uid-1")));
    crashlytics.setUserID(std::nullopt);
    EXPECT_EQ(crashlytics.userId(), QString());
    // Clearing the id is itself sent to the sink, so the last record there has an empty user id.
    EXPECT_EQ(sink->last().value(QStringLiteral("userId")).toString(), QString());
}

TEST_F(TelemetryCrashTest, RingKeepsTheLastLinesAndCutsLongOnesWhole)
{
    for (int i = 0; i < 250; ++i)
        appLog(QStringLiteral("line %1").arg(i));
    QStringList lines = BreadcrumbRing::lines();
    ASSERT_EQ(lines.size(), 200);
    EXPECT_EQ(lines.first(), QStringLiteral("line 50"));
    EXPECT_EQ(lines.last(), QStringLiteral("line 249"));

    // 3-byte characters never split at the cut; a line break does not start a new entry.
    appLog(QString(400, QChar(0x3042)) + QStringLiteral("\nnext"));
    // The 400 characters take 1200 bytes in UTF-8, so the cut falls among them. The division
    // rounds down: a limit of 500 bytes would leave 166 characters, or 498 bytes, and drop the two
    // spare bytes.
    const QString last = BreadcrumbRing::lines().last();
    EXPECT_EQ(last, QString(static_cast<qsizetype>(BreadcrumbRing::maxLineBytes / 3), QChar(0x3042)));
}

TEST_F(TelemetryCrashTest, BreadcrumbsFromManyThreadsStayWholeLines)
{
    // appLog may be called from any thread.
    std::vector<std::thread> threads;
    // 8000 lines compete for 200 places, so the threads keep overwriting each other's entries.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 2000; ++i)
                CrashReporter::log(QStringLiteral("thread %1 line %2 ").arg(t).arg(i) + QString(40, QChar(0x3042)));
        });
    }
    // The ring is read only after every writer has finished, which makes the exact count below
    // valid.
    for (std::thread& thread : threads)
        thread.join();
    const QStringList lines = BreadcrumbRing::lines();
    ASSERT_EQ(lines.size(), 200);
    // Anchored at both ends with exactly 40 repeats, so a line that is cut short or mixed with
    // another thread's text does not match.
    const QRegularExpression whole(QStringLiteral("^thread [0-3] line \\d+ \u3042{40}$"));
    for (const QString& line : lines)
        EXPECT_TRUE(whole.match(line).hasMatch()) << line.toStdString();
}

TEST(TelemetryCrashHandlerTest, FatalSignalsWriteTheBreadcrumbsBeforeTheProcessDies)
{
    // "fault" makes the helper write through a null pointer, while the other names go through
    // raise; a real fault must be reported as SIGSEGV too.
    const std::pair<const char*, int> cases[] = {
        { "SEGV", SIGSEGV },
        { "fault", SIGSEGV },
        { "ABRT", SIGABRT },
        { "BUS", SIGBUS },
        { "FPE", SIGFPE },
        { "ILL", SIGILL },
    };
    for (const auto& [how, signalNumber] : cases) {
        SCOPED_TRACE(how);
        QTemporaryDir dir;
        // The subdirectory does not exist yet and has a space in its name, so the helper can write
        // the file only if installing the handler creates the parent directory.
        const QString crashFile = dir.filePath(QStringLiteral("crash dir/crash.log"));
        const CrashRun run = runCrashingHelper(crashFile, how, 3);

        EXPECT_EQ(run.status, QProcess::CrashExit); // died of the signal, not a normal exit
        ASSERT_GE(run.lines.size(), 6);
        EXPECT_EQ(run.lines.first(), QStringLiteral("Quibly fatal signal %1").arg(signalNumber));
        EXPECT_TRUE(run.lines.contains(QStringLiteral("app_version: 1.2.3")));
        const qsizetype start = run.lines.indexOf(QStringLiteral("Breadcrumbs:"));
        ASSERT_GE(start, 0);
        EXPECT_EQ(run.lines.mid(start + 1, 4),
            (QStringList { QStringLiteral("breadcrumb 1 (100%s)"), QStringLiteral("breadcrumb 2 (100%s)"),
                QStringLiteral("breadcrumb 3 (100%s)"),
                QStringLiteral("🔸 Action: ダブルタップ検出 | トリガーキー: Control") }));
    }
}

TEST(TelemetryCrashHandlerTest, CrashFileHoldsOnlyTheNewestBreadcrumbs)
{
    QTemporaryDir dir;
    // 500 numbered breadcrumbs and the closing action make 501 entries. The newest 200 are numbers
    // 302 to 500, at indexes 0 to 198, and the action at index 199.
    const CrashRun run = runCrashingHelper(dir.filePath(QStringLiteral("crash.log")), "SEGV", 500);
    const qsizetype start = run.lines.indexOf(QStringLiteral("Breadcrumbs:"));
    ASSERT_GE(start, 0);
    // With 210 lines and the heading at index 8, this takes 210 - 8 - 2 = 200 entries from index 9
    // on.
    const QStringList crumbs = run.lines.mid(start + 1, run.lines.size() - start - 2); // drop the final empty
    ASSERT_EQ(crumbs.size(), 200);
    EXPECT_EQ(crumbs.first(), QStringLiteral("breadcrumb 302 (100%s)"));
    EXPECT_EQ(crumbs[198], QStringLiteral("breadcrumb 500 (100%s)"));
}
