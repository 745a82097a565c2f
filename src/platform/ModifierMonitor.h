#pragma once

#include <QObject>

#include <cstdint>

// The bits of the flags word. They equal ModifierFlag of the app (checked there); the
// platform layer keeps its own copy because it knows nothing of the app.
namespace ModifierBit {
inline constexpr std::uint32_t capsLock = 1u << 16;
inline constexpr std::uint32_t shift = 1u << 17;
inline constexpr std::uint32_t control = 1u << 18;
inline constexpr std::uint32_t option = 1u << 19;
inline constexpr std::uint32_t command = 1u << 20;
inline constexpr std::uint32_t function = 1u << 23;
} // namespace ModifierBit

// A source of system-wide modifier changes. Emits `flagsChanged` with the whole modifier
// flags word (ModifierBit) each time a modifier key changes,
// whichever application has the keyboard focus.
class ModifierMonitor : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~ModifierMonitor() override = default;

    // Starts watching. Returns false when the desktop offers no way to watch global keys
    // (no X display, no XInput 2.2); the monitor then stays silent. Starting a running
    // monitor restarts it.
    virtual bool start() = 0;
    // Stops watching; does nothing when not running.
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;

signals:
    void flagsChanged(std::uint32_t flags);
};
