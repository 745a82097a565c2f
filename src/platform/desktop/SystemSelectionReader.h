#pragma once

#include "platform/SelectionReader.h"

#include <memory>

class AtspiSelectionReader;
class FrontmostApplication;
class XTestCopyShortcut;

// The desktop's own: AT-SPI for the selection, XTest for the copy shortcut, the active
// X window and its desktop entry for the application name.
class SystemSelectionReader final : public SelectionReader {
public:
    SystemSelectionReader();
    ~SystemSelectionReader() override;

    QCoro::Task<std::optional<QString>> readSelectedText() override;
    void simulateCopyShortcut() override;
    QCoro::Task<QString> frontmostApplicationName() override;

private:
    std::unique_ptr<AtspiSelectionReader> m_atspi;
    std::unique_ptr<XTestCopyShortcut> m_copy;
    std::unique_ptr<FrontmostApplication> m_frontmost;
};
