#pragma once

#include "platform/CompositorStatus.h"

// For displays that are not an X server: windows are drawn opaque, which looks right everywhere.
class CompositorStatusNull final : public CompositorStatus {
public:
    bool isCompositing() const override { return false; }
};
