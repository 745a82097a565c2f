#pragma once

#include "platform/LaunchAtLogin.h"

// Remembers the setting in memory; `failing` makes every change fail.
class LaunchAtLoginFake final : public LaunchAtLogin {
public:
    bool isEnabled() const override { return enabled; }
    bool setEnabled(bool value) override
    {
        ++changes;
        if (failing)
            return false;
        enabled = value;
        return true;
    }

    bool enabled = false;
    bool failing = false;
    int changes = 0;
};
