#include "common/AppLog.h"

#include "common/CrashReporter.h"

#include <QByteArray>

#include <cstdio>
#include <mutex>
#include <syslog.h>

namespace {

void writeSyslog(const QByteArray& utf8)
{
    static std::once_flag opened;
    // The identifier is the product's reverse-DNS name; journald shows it as SYSLOG_IDENTIFIER.
    std::call_once(opened, [] { openlog("app.quibly.Quibly", LOG_PID, LOG_USER); });
    syslog(LOG_NOTICE, "[main] %s", utf8.constData());
}

void writeStderr(const QByteArray& utf8)
{
    const QByteArray line = QByteArrayLiteral("Quibly: ") + utf8 + '\n';
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
    std::fflush(stderr);
}

} // namespace

void consoleLog(const QString& message)
{
    const QByteArray utf8 = message.toUtf8();
    writeSyslog(utf8);
    writeStderr(utf8);
}

void appLog(const QString& message)
{
    consoleLog(message);
    // Straight to the crash reporter, not through CrashlyticsService: logging must work
    // before and without it.
    CrashReporter::log(message);
}
