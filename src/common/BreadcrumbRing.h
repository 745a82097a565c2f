#pragma once

#include <QStringList>

#include <cstddef>

// The last breadcrumb lines of the process, in fixed static buffers so that a fatal-signal
// handler can write them out without allocating or locking. Appending takes a mutex and may
// happen on any thread; dumpTo() takes none and tolerates a line torn by a concurrent append.
class BreadcrumbRing final {
public:
    static constexpr std::size_t capacity = 200;
    // Longer lines are cut (at a UTF-8 character boundary).
    static constexpr std::size_t maxLineBytes = 496;

    static void append(const QString& line);

    // Oldest first. For tests and diagnostics.
    static QStringList lines();
    static void clear();

    // Async-signal-safe: write(2) only. Each line ends with '\n'.
    static void dumpTo(int fd) noexcept;
};
