#pragma once

#include "platform/SelectionReader.h"
#include "platform/desktop/AtspiSelectionReader.h"

#include <chrono>
#include <memory>

class FrontmostApplication;
class X11PrimarySelection;
class X11SelectionConnection;
class XTestCopyShortcut;

// The desktop's own: AT-SPI, then the PRIMARY selection of the active window's client, for
// the selection; XTest and the CLIPBOARD owner for the copy fallback; the active X window
// and its desktop entry for the application name.
class SelectionReaderDesktop final : public SelectionReader {
public:
    // How long each way may take: the double tap waits for them in turn, so together they
    // are what a user can feel before a reply is asked for.
    struct Limits {
        AtspiSelectionReader::Limits atspi;
        // The owner of PRIMARY, for its text.
        std::chrono::milliseconds primaryTimeout { 300 };
        // The application's copy after the shortcut: its new CLIPBOARD ownership and the text.
        std::chrono::milliseconds copyTimeout { 1000 };
    };

    SelectionReaderDesktop();
    explicit SelectionReaderDesktop(Limits limits);
    ~SelectionReaderDesktop() override;

    QCoro::Task<std::optional<QString>> readSelectedText() override;
    QCoro::Task<std::optional<QString>> copySelectedText() override;
    QCoro::Task<QString> frontmostApplicationName() override;

private:
    Limits m_limits;
    std::unique_ptr<AtspiSelectionReader> m_atspi;
    std::unique_ptr<X11SelectionConnection> m_selections;
    std::unique_ptr<X11PrimarySelection> m_primary;
    std::unique_ptr<XTestCopyShortcut> m_copy;
    std::unique_ptr<FrontmostApplication> m_frontmost;
};
