#pragma once

// Whether Quibly starts when the user logs in.
class LaunchAtLogin {
public:
    virtual ~LaunchAtLogin() = default;

    virtual bool isEnabled() const = 0;
    // Returns false when the setting could not be changed (e.g. an unwritable folder).
    virtual bool setEnabled(bool enabled) = 0;
};
