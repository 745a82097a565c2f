#pragma once

#include "platform/CompositorStatus.h"

// Says what the test sets; `compositing` may change between two showings.
class CompositorStatusFake final : public CompositorStatus {
public:
    explicit CompositorStatusFake(bool compositing = false)
        : compositing(compositing)
    {
    }

    bool isCompositing() const override
    {
        ++queries;
        return compositing;
    }

    bool compositing;
    mutable int queries = 0;
};
