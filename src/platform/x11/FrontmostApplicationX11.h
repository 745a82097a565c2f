#pragma once

#include "platform/FrontmostApplication.h"
#include "platform/desktop/DesktopEntryLookup.h"
#include "platform/x11/X11Support.h"

class AtspiSelectionReader;

// _NET_ACTIVE_WINDOW -> WM_CLASS -> the desktop entry's Name. Without a desktop entry it
// falls back to the accessible name of the active application, then to the window class,
// then to the process name of _NET_WM_PID.
class FrontmostApplicationX11 final : public FrontmostApplication {
public:
    // `atspi` may be null; it must outlive this object otherwise.
    explicit FrontmostApplicationX11(AtspiSelectionReader* atspi, DesktopEntryLookup entries = DesktopEntryLookup());
    ~FrontmostApplicationX11() override;

    QCoro::Task<QString> frontmostApplicationName() override;

private:
    AtspiSelectionReader* m_atspi;
    DesktopEntryLookup m_entries;
    X11Support::DisplayPtr m_display;
};
