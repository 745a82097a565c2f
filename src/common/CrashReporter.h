#pragma once

#include <QByteArray>
#include <QString>

// The local crash reporter: the breadcrumb log and the fatal-signal handler that writes the
// breadcrumbs (after a short header of custom keys) to a file prepared in advance, then lets
// the signal kill the process as it would have. Non-fatal error records go through
// CrashlyticsService's sink instead.
class CrashReporter final {
public:
    // The name the console lines give this reporter.
    static constexpr const char* name = "CrashReporter";

    // One breadcrumb line; any thread.
    static void log(const QString& line);

    // Text written at the top of a crash file (custom keys, user id). Cut at 2 KiB.
    static void setCrashFileHeader(const QByteArray& text);

    // Handles SIGSEGV, SIGABRT, SIGBUS, SIGFPE and SIGILL from now on. The folder of the path
    // is created now; the file only on a crash. Returns false when the path is too long or
    // the handler could not be installed. Calling it again changes the path.
    static bool installFatalSignalHandler(const QString& crashFilePath);

    // <telemetry folder>/crash-<UTC start time>-<pid>.log: one file per run, never reused.
    static QString defaultCrashFilePath();
};
