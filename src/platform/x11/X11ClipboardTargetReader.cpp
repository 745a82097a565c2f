#include "platform/x11/X11ClipboardTargetReader.h"

#include "platform/x11/X11SelectionConnection.h"

X11ClipboardTargetReader::X11ClipboardTargetReader()
    : m_selections(std::make_unique<X11SelectionConnection>())
    , m_clipboard(m_selections->atom("CLIPBOARD"))
{
}

X11ClipboardTargetReader::~X11ClipboardTargetReader() = default;

bool X11ClipboardTargetReader::hasOwner()
{
    return m_selections->owner(m_clipboard) != 0;
}

QCoro::Task<ClipboardTargetReader::Targets> X11ClipboardTargetReader::targets(std::chrono::milliseconds timeout)
{
    // The connection checks its own lifetime across the wait; this object owns it.
    co_return co_await m_selections->readTargets(m_clipboard, timeout);
}

QCoro::Task<ClipboardTargetReader::Data> X11ClipboardTargetReader::read(
    QString target, qsizetype maxBytes, std::chrono::milliseconds timeout)
{
    const QByteArray name = target.toLatin1();
    co_return co_await m_selections->readTarget(m_clipboard, m_selections->atom(name.constData()), maxBytes, timeout);
}
