// A throw-away process for the crash tests: it logs breadcrumbs and then dies of a fatal
// signal, or prints the telemetry user id of a uid so two runs can be compared.
#include "app/telemetry/CrashlyticsService.h"
#include "app/telemetry/TelemetryUserId.h"
#include "common/AppLog.h"
#include "common/CrashReporter.h"

#include "support/TelemetryRecordingSink.h"

#include <QByteArray>
#include <QString>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>

namespace {

int signalNamed(const char* name)
{
    const struct {
        const char* name;
        int number;
    } table[] = { { "SEGV", SIGSEGV }, { "ABRT", SIGABRT }, { "BUS", SIGBUS }, { "FPE", SIGFPE }, { "ILL", SIGILL } };
    for (const auto& entry : table) {
        if (std::strcmp(entry.name, name) == 0)
            return entry.number;
    }
    return 0;
}

} // namespace

// Usage: helper pseudonym <uid>
//        helper crash <crash-file> <SEGV|ABRT|BUS|FPE|ILL|fault> <breadcrumb count>
int main(int argc, char* argv[])
{
    if (argc == 3 && std::strcmp(argv[1], "pseudonym") == 0) {
        std::printf("%s\n", TelemetryUserId::of(QString::fromUtf8(argv[2])).toUtf8().constData());
        return 0;
    }
    if (argc != 5 || std::strcmp(argv[1], "crash") != 0)
        return 2;

    // No core file for an intended crash.
    const rlimit noCore { 0, 0 };
    setrlimit(RLIMIT_CORE, &noCore);
    if (!CrashReporter::installFatalSignalHandler(QString::fromUtf8(argv[2])))
        return 3;

    CrashlyticsService crashlytics(std::make_shared<TelemetryRecordingSink>(),
        TelemetryEnvironment { QStringLiteral("12.0.0"), QStringLiteral("Test OS 12"), QStringLiteral("1.2.3"),
            std::nullopt, QStringLiteral("en-US") });
    crashlytics.setupCustomKeys();
    const int count = std::atoi(argv[4]);
    for (int i = 1; i <= count; ++i)
        appLog(QStringLiteral("breadcrumb %1 (100%s)").arg(i));
    crashlytics.logAction(QStringLiteral("ダブルタップ検出"), QStringLiteral("トリガーキー: Control"));

    if (std::strcmp(argv[3], "fault") == 0) {
        volatile int* nowhere = nullptr;
        *nowhere = 1;
    }
    std::raise(signalNamed(argv[3]));
    return 4;
}
