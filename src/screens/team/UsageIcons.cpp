#include "screens/team/UsageIcons.h"

#include <QtGlobal>

// The resource lives in a static library: naming it here makes sure the linker keeps it.
void ensureUsageIcons()
{
    static const bool done = [] {
        Q_INIT_RESOURCE(usage_icons);
        return true;
    }();
    Q_UNUSED(done);
}
