/*
 * Answers clipboard queries by passing the CLIPBOARD atom to an owned selection connection, which
 * does the waiting and applies the limits.
 */
#include "platform/x11/ClipboardTargetReaderX11.h"

#include "platform/x11/X11SelectionConnection.h"

// The atom is looked up through the connection, so m_selections must stay declared before
// m_clipboard.
ClipboardTargetReaderX11::ClipboardTargetReaderX11()
    : m_selections(std::make_unique<X11SelectionConnection>())
    , m_clipboard(m_selections->atom("CLIPBOARD"))
{
}

ClipboardTargetReaderX11::~ClipboardTargetReaderX11() = default;

bool ClipboardTargetReaderX11::hasOwner()
{
    return m_selections->owner(m_clipboard) != 0;
}

QCoro::Task<ClipboardTargetReader::Targets> ClipboardTargetReaderX11::targets(std::chrono::milliseconds timeout)
{
    // The connection checks its own lifetime across the wait; this object owns it.
    co_return co_await m_selections->readTargets(m_clipboard, timeout);
}

QCoro::Task<ClipboardTargetReader::Data> ClipboardTargetReaderX11::read(
    QString target, qsizetype maxBytes, std::chrono::milliseconds timeout)
{
    // A named local keeps the bytes alive while the atom is looked up from the raw pointer.
    const QByteArray name = target.toLatin1();
    co_return co_await m_selections->readTarget(m_clipboard, m_selections->atom(name.constData()), maxBytes, timeout);
}
