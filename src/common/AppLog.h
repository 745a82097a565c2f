#pragma once

#include <QString>

// The product's log line: goes to syslog/journal, to stderr as "Quibly: <message>" and to
// the crash breadcrumbs. The message is always data, never a format string.
void appLog(const QString& message);

// Console only (stderr + syslog), for the few lines that must not become breadcrumbs.
void consoleLog(const QString& message);
