#pragma once

#include "platform/SelectionReader.h"

#include <memory>

class AtspiSelectionReader;
class FrontmostApplication;
class X11PrimarySelection;
class X11SelectionConnection;
class XTestCopyShortcut;

// The desktop's own: AT-SPI, then the PRIMARY selection of the active window's client, for
// the selection; XTest and the CLIPBOARD owner for the copy fallback; the active X window
// and its desktop entry for the application name.
class SelectionReaderDesktop final : public SelectionReader {
public:
    SelectionReaderDesktop();
    ~SelectionReaderDesktop() override;

    QCoro::Task<std::optional<QString>> readSelectedText() override;
    QCoro::Task<std::optional<QString>> copySelectedText() override;
    QCoro::Task<QString> frontmostApplicationName() override;

private:
    std::unique_ptr<AtspiSelectionReader> m_atspi;
    std::unique_ptr<X11SelectionConnection> m_selections;
    std::unique_ptr<X11PrimarySelection> m_primary;
    std::unique_ptr<XTestCopyShortcut> m_copy;
    std::unique_ptr<FrontmostApplication> m_frontmost;
};
