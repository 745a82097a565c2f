#pragma once

#include "platform/ModifierMonitor.h"
#include "platform/x11/ModifierKeyDecoder.h"
#include "platform/x11/X11Support.h"

#include <memory>
#include <vector>

class QSocketNotifier;

// Watches the keyboard and pointer buttons of the whole X display through XInput 2.2 raw
// events on the root window. Raw events reach every client whatever window has the focus
// (ours included), but carry no modifier state, so the state is kept here from the presses
// and releases. Uses its own X connection, read through the Qt event loop.
class ModifierMonitorX11 final : public ModifierMonitor {
    Q_OBJECT
public:
    explicit ModifierMonitorX11(QObject* parent = nullptr);
    ~ModifierMonitorX11() override;

    // False without an X display or without XInput 2.2.
    bool start() override;
    void stop() override;
    bool isRunning() const override;

private:
    void readEvents();
    void loadKeymap();
    void findSyntheticDevices();
    void handleRawKey(int keycode, int sourceDevice, bool pressed);
    bool isOwnSyntheticInput(int sourceDevice) const;

    X11Support::DisplayPtr m_display;
    std::unique_ptr<QSocketNotifier> m_notifier;
    int m_xiOpcode = 0;
    std::vector<int> m_syntheticDevices;
    ModifierKeyDecoder m_decoder;
};
