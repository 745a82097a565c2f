#pragma once

#include "platform/KeyGrabber.h"

// Grabs nothing: for displays that are not ours to take keys from (offscreen, Wayland without
// XWayland). The panel's keys then keep going to the focused window.
class KeyGrabberNull final : public KeyGrabber {
    Q_OBJECT

public:
    using KeyGrabber::KeyGrabber;

    bool grab(const QList<Qt::Key>&) override { return false; }
    void release() override { }
    bool isGrabbing() const override { return false; }
};
