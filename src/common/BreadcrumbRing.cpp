#include "common/BreadcrumbRing.h"

#include "common/SignalSafeWrite.h"

#include <QByteArray>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <unistd.h>

namespace {

struct Slot {
    std::atomic<std::size_t> length { 0 };
    char text[BreadcrumbRing::maxLineBytes];
};

// Plain static storage: no constructor runs before main and nothing is freed at exit, so
// appLog may be called from static destructors and the handler may read it at any time.
Slot g_slots[BreadcrumbRing::capacity];
std::atomic<std::size_t> g_appended { 0 };
std::mutex g_mutex;

static_assert(std::atomic<std::size_t>::is_always_lock_free, "the signal handler reads these");

std::size_t cutAtCharacterBoundary(const QByteArray& utf8)
{
    auto size = static_cast<std::size_t>(utf8.size());
    if (size <= BreadcrumbRing::maxLineBytes)
        return size;
    size = BreadcrumbRing::maxLineBytes;
    // Step back over continuation bytes (10xxxxxx) so no character is split.
    while (size > 0 && (static_cast<unsigned char>(utf8[static_cast<qsizetype>(size)]) & 0xC0) == 0x80)
        --size;
    return size;
}

} // namespace

void BreadcrumbRing::append(const QString& line)
{
    QByteArray utf8 = line.toUtf8();
    // One entry is one line of the crash file.
    utf8.replace('\n', ' ').replace('\r', ' ');
    const std::size_t size = cutAtCharacterBoundary(utf8);

    const std::lock_guard lock(g_mutex);
    const std::size_t index = g_appended.load(std::memory_order_relaxed);
    Slot& slot = g_slots[index % capacity];
    slot.length.store(0, std::memory_order_relaxed);
    std::memcpy(slot.text, utf8.constData(), size);
    slot.length.store(size, std::memory_order_release);
    g_appended.store(index + 1, std::memory_order_release);
}

QStringList BreadcrumbRing::lines()
{
    const std::lock_guard lock(g_mutex);
    const std::size_t appended = g_appended.load(std::memory_order_relaxed);
    QStringList result;
    for (std::size_t i = appended > capacity ? appended - capacity : 0; i < appended; ++i) {
        const Slot& slot = g_slots[i % capacity];
        result.append(QString::fromUtf8(slot.text, static_cast<qsizetype>(slot.length.load())));
    }
    return result;
}

void BreadcrumbRing::clear()
{
    const std::lock_guard lock(g_mutex);
    g_appended.store(0, std::memory_order_release);
}

void BreadcrumbRing::dumpTo(int fd) noexcept
{
    const std::size_t appended = g_appended.load(std::memory_order_acquire);
    for (std::size_t i = appended > capacity ? appended - capacity : 0; i < appended; ++i) {
        const Slot& slot = g_slots[i % capacity];
        const std::size_t length = std::min(slot.length.load(std::memory_order_acquire), maxLineBytes);
        signalSafeWriteAll(fd, slot.text, length);
        signalSafeWriteAll(fd, "\n", 1);
    }
}
