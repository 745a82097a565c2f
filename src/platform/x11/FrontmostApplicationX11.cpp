/*
 * Finds a display name for the active window's application by trying sources in order and
 * returning the first one that is not empty. The X queries come first and their results are kept
 * in locals, which the later fallbacks use after the wait for AT-SPI.
 */
#include "platform/x11/FrontmostApplicationX11.h"

#include "platform/desktop/AtspiSelectionReader.h"

#include <QFile>
#include <QPointer>

namespace {

QString processName(long pid)
{
    if (pid <= 0)
        return {};
    // The kernel keeps at most 15 characters here, so long process names come back cut.
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(comm.readLine(256)).trimmed();
}

} // namespace

FrontmostApplicationX11::FrontmostApplicationX11(AtspiSelectionReader* atspi, DesktopEntryLookup entries)
    : m_atspi(atspi)
    , m_entries(std::move(entries))
{
}

FrontmostApplicationX11::~FrontmostApplicationX11() = default;

QCoro::Task<QString> FrontmostApplicationX11::frontmostApplicationName()
{
    // Opened on first use; after a failure the next call tries again.
    if (!m_display)
        m_display = X11Support::openDisplay();
    X11Support::WindowClass wmClass;
    long pid = 0;
    if (m_display) {
        const auto window = X11Support::activeWindow(m_display.get());
        wmClass = X11Support::windowClass(m_display.get(), window);
        pid = X11Support::windowPid(m_display.get(), window);
    }
    if (!wmClass.className.isEmpty() || !wmClass.instance.isEmpty()) {
        const QString name = m_entries.applicationName(wmClass.instance, wmClass.className);
        if (!name.isEmpty())
            co_return name;
    }
    if (m_atspi) {
        // The reader may be deleted during the wait. After it, only this guard and other locals
        // are used, so keep member access out of the code below.
        QPointer<AtspiSelectionReader> atspi(m_atspi);
        const QString name = co_await m_atspi->activeApplicationName();
        if (atspi && !name.isEmpty())
            co_return name;
    }
    if (!wmClass.className.isEmpty())
        co_return wmClass.className;
    co_return processName(pid);
}
