#pragma once

#include "platform/ModifierMonitor.h"

// A monitor for tests: `sendFlags` delivers a flags word as if a modifier had changed, and
// `sendOtherKey` the press of another key or a button, but only while the monitor runs (as
// the X11 source would).
class ModifierMonitorFake final : public ModifierMonitor {
    Q_OBJECT
public:
    using ModifierMonitor::ModifierMonitor;

    bool start() override
    {
        ++m_startCount;
        m_running = m_canStart;
        return m_running;
    }
    void stop() override
    {
        if (m_running)
            ++m_stopCount;
        m_running = false;
    }
    bool isRunning() const override { return m_running; }

    void sendFlags(std::uint32_t flags)
    {
        if (m_running)
            emit flagsChanged(flags);
    }
    void sendOtherKey()
    {
        if (m_running)
            emit otherKeyPressed();
    }
    void setCanStart(bool canStart) { m_canStart = canStart; }
    int startCount() const { return m_startCount; }
    int stopCount() const { return m_stopCount; }

private:
    bool m_running = false;
    bool m_canStart = true;
    int m_startCount = 0;
    int m_stopCount = 0;
};
