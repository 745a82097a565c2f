#pragma once

#include <cstddef>
#include <unistd.h>

// Writes all of `data` with plain write(2) calls: async-signal-safe, so the fatal-signal
// handler may use it. Gives up quietly on the first failed write.
inline void signalSafeWriteAll(int fd, const char* data, std::size_t size) noexcept
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written <= 0)
            return;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}
