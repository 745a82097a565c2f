#include "common/StartTrace.h"

#include <QByteArray>
#include <QFile>

#include <cstdio>
#include <ctime>

#include <unistd.h>

namespace StartTrace {

namespace {

bool enabled()
{
    static const bool on = !qgetenv("QUIBLY_START_TRACE").isEmpty();
    return on;
}

// The process's start in the boot clock's milliseconds (/proc/self/stat, field 22, in ticks).
double processStartMs()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // The command name (field 2) may hold spaces: count fields after its closing parenthesis.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    constexpr int startTimeAfterName = 22 - 3;
    if (fields.size() <= startTimeAfterName)
        return 0;
    return fields[startTimeAfterName].toDouble() * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

double nowMs()
{
    timespec now {};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

} // namespace

void mark(const char* milestone)
{
    if (!enabled())
        return;
    static const double start = processStartMs();
    std::fprintf(stderr, "start-trace %8.1f ms  %s\n", nowMs() - start, milestone);
    std::fflush(stderr);
}

} // namespace StartTrace
