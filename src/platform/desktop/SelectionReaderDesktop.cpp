/*
 * Builds the readers for the selected text, the copy fallback and the application name, and passes
 * each request on to the one that serves it. The PRIMARY reader, the copy shortcut and the active
 * window hint share one X11 connection. The copy is not part of reading the selection: a caller
 * has to ask for it separately.
 */
#include "platform/desktop/SelectionReaderDesktop.h"

#include "platform/desktop/AtspiSelectionReader.h"
#include "platform/x11/FrontmostApplicationX11.h"
#include "platform/x11/X11PrimarySelection.h"
#include "platform/x11/X11SelectionConnection.h"
#include "platform/x11/X11Support.h"
#include "platform/x11/XTestCopyShortcut.h"

SelectionReaderDesktop::SelectionReaderDesktop()
    : SelectionReaderDesktop(Limits {})
{
}

// Members are initialised in the order of their declaration, so m_selections must stay declared
// before m_primary and m_copy, which take its raw pointer. Destruction in reverse order then ends
// the connection after both.
SelectionReaderDesktop::SelectionReaderDesktop(Limits limits)
    : m_limits(limits)
    , m_atspi(std::make_unique<AtspiSelectionReader>(limits.atspi, nullptr))
    , m_selections(std::make_unique<X11SelectionConnection>())
    , m_primary(std::make_unique<X11PrimarySelection>(m_selections.get()))
    , m_copy(std::make_unique<XTestCopyShortcut>(m_selections.get()))
    , m_frontmost(std::make_unique<FrontmostApplicationX11>(m_atspi.get()))
{
    X11SelectionConnection* selections = m_selections.get();
    m_atspi->setActiveWindowHint([selections] {
        AtspiSelectionReader::WindowHint hint;
        // Without an open X connection the hint keeps its default values and no window is looked
        // up.
        if (!selections->isOpen())
            return hint;
        const unsigned long window = X11Support::activeWindow(selections->display());
        hint.pid = X11Support::windowPid(selections->display(), window);
        hint.title = X11Support::windowTitle(selections->display(), window);
        return hint;
    });
}

SelectionReaderDesktop::~SelectionReaderDesktop() = default;

QCoro::Task<std::optional<QString>> SelectionReaderDesktop::readSelectedText()
{
    // This object lives as long as the application: no guard across the awaits.
    auto text = co_await m_atspi->readSelectedText();
    // Tests for a value, not for content: an empty text that holds a value ends the search here
    // too.
    if (text)
        co_return text;
    co_return co_await m_primary->readFromActiveWindow(m_limits.primaryTimeout);
}

QCoro::Task<std::optional<QString>> SelectionReaderDesktop::copySelectedText()
{
    return m_copy->copySelectedText(m_limits.copyTimeout);
}

QCoro::Task<QString> SelectionReaderDesktop::frontmostApplicationName()
{
    return m_frontmost->frontmostApplicationName();
}
