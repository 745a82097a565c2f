#pragma once

#include "common/TriggerKey.h"

#include <QObject>

#include <cstdint>

// A source of system-wide modifier changes. Emits `flagsChanged` with the whole modifier
// flags word (ModifierFlag) each time a modifier key changes, and `otherKeyPressed` once per
// press of any other key or of a pointer button (what turns a held modifier into a shortcut),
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
    // A key that is no modifier, or a pointer button, went down. A held key's repeats are
    // not announced again.
    void otherKeyPressed();
};
