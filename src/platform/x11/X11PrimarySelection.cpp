#include "platform/x11/X11PrimarySelection.h"

#include "platform/PlatformLogging.h"
#include "platform/x11/X11SelectionConnection.h"
#include "platform/x11/X11Support.h"

#include <QPointer>

X11PrimarySelection::X11PrimarySelection(X11SelectionConnection* selections)
    : m_selections(selections)
{
}

QCoro::Task<std::optional<QString>> X11PrimarySelection::readFromActiveWindow(std::chrono::milliseconds timeout)
{
    if (!m_selections || !m_selections->isOpen())
        co_return std::nullopt;
    const unsigned long primary = m_selections->atom("PRIMARY");
    const unsigned long owner = m_selections->owner(primary);
    const unsigned long active = X11Support::activeWindow(m_selections->display());
    if (!owner || !active)
        co_return std::nullopt;
    if (!m_selections->sameClient(owner, active)) {
        qCDebug(lcX11) << "PRIMARY belongs to another application than the active window";
        co_return std::nullopt;
    }
    QPointer<X11SelectionConnection> selections(m_selections);
    auto text = co_await m_selections->readText(primary, timeout);
    // White space is a selection like any other: only an empty one is nothing.
    if (!selections || !text || text->isEmpty())
        co_return std::nullopt;
    co_return text;
}
