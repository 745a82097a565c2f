/*
 * Forwards each request to one of three helpers it owns. The application name helper borrows the
 * AT-SPI reader, so that reader must be created first and destroyed last; the member order in the
 * class ensures both.
 */
#include "platform/desktop/SystemSelectionReader.h"

#include "platform/desktop/AtspiSelectionReader.h"
#include "platform/x11/X11FrontmostApplication.h"
#include "platform/x11/XTestCopyShortcut.h"

SystemSelectionReader::SystemSelectionReader()
    : m_atspi(std::make_unique<AtspiSelectionReader>())
    , m_copy(std::make_unique<XTestCopyShortcut>())
    , m_frontmost(std::make_unique<X11FrontmostApplication>(m_atspi.get()))
{
}

// Defined here because the header only forward-declares the helpers, and unique_ptr needs their
// full types to delete them.
SystemSelectionReader::~SystemSelectionReader() = default;

QCoro::Task<std::optional<QString>> SystemSelectionReader::readSelectedText()
{
    return m_atspi->readSelectedText();
}

void SystemSelectionReader::simulateCopyShortcut()
{
    m_copy->simulateCopyShortcut();
}

QCoro::Task<QString> SystemSelectionReader::frontmostApplicationName()
{
    return m_frontmost->frontmostApplicationName();
}
