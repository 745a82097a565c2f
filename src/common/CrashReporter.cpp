/*
 * Prepares everything a fatal signal needs while the process is healthy, then writes it out when
 * one arrives. The path, header and alternate stack sit in static storage, and breadcrumbs come
 * from BreadcrumbRing, so the handler neither allocates nor locks. Installing the handler fixes
 * the crash file's path; the header can be replaced before or after that.
 */
#include "common/CrashReporter.h"

#include "common/SignalSafeWrite.h"

#include "common/BreadcrumbRing.h"
#include "common/JsonLinesTelemetrySink.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <limits.h>
#include <mutex>
#include <unistd.h>

namespace {

constexpr std::array fatalSignals { SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL };
constexpr std::size_t headerCapacity = 2048;

// Everything the handler touches is prepared before a crash, in static storage.
char g_crashPath[PATH_MAX];
char g_header[headerCapacity];
std::atomic<std::size_t> g_headerLength { 0 };
std::mutex g_headerMutex;
// A stack overflow leaves no stack for the handler: it runs on this one instead.
alignas(16) char g_alternateStack[64 * 1024];

void writeText(int fd, const char* text) noexcept
{
    signalSafeWriteAll(fd, text, std::strlen(text));
}

void writeNumber(int fd, int value) noexcept
{
    char digits[16];
    std::size_t count = 0;
    // Digits come out lowest first, so 134 is stored as 4, 3, 1 and written backwards below.
    // Formatting by hand avoids printf, which isn't async-signal-safe.
    auto rest = static_cast<unsigned>(value < 0 ? -value : value);
    do {
        digits[count++] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    } while (rest > 0 && count < sizeof digits);
    if (value < 0)
        signalSafeWriteAll(fd, "-", 1);
    while (count > 0)
        signalSafeWriteAll(fd, &digits[--count], 1);
}

void onFatalSignal(int signalNumber, siginfo_t*, void*)
{
    const int fd = ::open(g_crashPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
        writeText(fd, "Quibly fatal signal ");
        writeNumber(fd, signalNumber);
        writeText(fd, "\n");
        signalSafeWriteAll(fd, g_header, std::min(g_headerLength.load(std::memory_order_acquire), headerCapacity));
        writeText(fd, "Breadcrumbs:\n");
        BreadcrumbRing::dumpTo(fd);
        ::close(fd);
    }
    writeText(STDERR_FILENO, "Quibly: fatal signal, breadcrumbs written to ");
    writeText(STDERR_FILENO, g_crashPath);
    writeText(STDERR_FILENO, "\n");
    // SA_RESETHAND already restored the default action; the raised signal is delivered
    // when the handler returns and ends the process with the usual status and core dump.
    std::signal(signalNumber, SIG_DFL);
    // The signal is blocked while its own handler runs, so this one stays pending until the
    // return.
    std::raise(signalNumber);
}

} // namespace

void CrashReporter::log(const QString& line)
{
    BreadcrumbRing::append(line);
}

void CrashReporter::setCrashFileHeader(const QByteArray& text)
{
    const std::lock_guard lock(g_headerMutex);
    const std::size_t size = std::min(static_cast<std::size_t>(text.size()), headerCapacity);
    // The length is zero during the copy and published last with release, so a handler that reads
    // the new length also sees the bytes it covers.
    g_headerLength.store(0, std::memory_order_release);
    std::memcpy(g_header, text.constData(), size);
    g_headerLength.store(size, std::memory_order_release);
}

bool CrashReporter::installFatalSignalHandler(const QString& crashFilePath)
{
    const QByteArray path = QFile::encodeName(QFileInfo(crashFilePath).absoluteFilePath());
    // A path exactly as long as the buffer is refused too, since the terminating NUL needs a byte.
    if (path.isEmpty() || static_cast<std::size_t>(path.size()) >= sizeof g_crashPath)
        return false;
    QDir().mkpath(QFileInfo(crashFilePath).absolutePath());
    // The path must be in place before sigaction below, because the handler may run from then on.
    std::memcpy(g_crashPath, path.constData(), static_cast<std::size_t>(path.size()) + 1);

    stack_t stack {};
    stack.ss_sp = g_alternateStack;
    stack.ss_size = sizeof g_alternateStack;
    // An alternate stack belongs to the calling thread alone; other threads would need their own
    // sigaltstack call.
    sigaltstack(&stack, nullptr);

    struct sigaction action { };
    action.sa_sigaction = onFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    bool installed = true;
    // sigaction stands left of && so that one failure doesn't keep the remaining signals from
    // being registered.
    for (int signalNumber : fatalSignals)
        installed = sigaction(signalNumber, &action, nullptr) == 0 && installed;
    return installed;
}

QString CrashReporter::defaultCrashFilePath()
{
    // The process id keeps apart two processes that start within the same second.
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    return JsonLinesTelemetrySink::defaultDirectory()
        + QStringLiteral("/crash-%1-%2.log").arg(stamp).arg(QCoreApplication::applicationPid());
}
