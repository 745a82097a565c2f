/*
 * Joins three helpers into one selection reader and passes calls straight through to them. The
 * frontmost-application helper is handed a plain pointer to the accessibility reader, so m_atspi
 * must be declared, and therefore constructed, before m_frontmost.
 */
#include "platform/SystemSelectionReader.h"

#include "platform/AtspiSelectionReader.h"
#include "platform/X11FrontmostApplication.h"
#include "platform/XTestCopyShortcut.h"

SystemSelectionReader::SystemSelectionReader()
    : m_atspi(std::make_unique<AtspiSelectionReader>())
    , m_copy(std::make_unique<XTestCopyShortcut>())
    , m_frontmost(std::make_unique<X11FrontmostApplication>(m_atspi.get()))
{
}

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
