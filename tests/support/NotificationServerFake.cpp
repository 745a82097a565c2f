/*
 * Plays the desktop notification service on a bus connection of its own. The constructor connects,
 * exports the public slots and claims the service name; from then on calls from the bus arrive as
 * slots. The slots with an answer share one switch, read in holdBack(), that decides whether the
 * caller gets it.
 */
#include "support/NotificationServerFake.h"

#include <QUuid>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

// Qt keeps connections in a process-wide table by name, so a unique name gives each fake a
// separate connection.
QString freshConnectionName()
{
    return QStringLiteral("fake-notifications-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace

NotificationServerFake::NotificationServerFake(QStringList capabilities, const QString& busAddress, QObject* parent)
    : QObject(parent)
    , m_connectionName(freshConnectionName())
    , m_connection(busAddress.isEmpty() ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_connectionName)
                                        : QDBusConnection::connectToBus(busAddress, m_connectionName))
    , m_capabilities(std::move(capabilities))
{
    // The object is exported before the name is claimed, so a caller that finds the name also
    // finds the object. The first failing step skips the rest.
    m_registered = m_connection.isConnected()
        && m_connection.registerObject(kPath, this, QDBusConnection::ExportAllSlots)
        && m_connection.registerService(kService);
}

NotificationServerFake::~NotificationServerFake()
{
    m_connection.unregisterService(kService);
    m_connection.unregisterObject(kPath);
    QDBusConnection::disconnectFromBus(m_connectionName);
}

bool NotificationServerFake::holdBack()
{
    // A delayed reply makes QtDBus drop the slot's return value, so the caller waits until its own
    // timeout. Notify and GetCapabilities record first, so silent calls are counted too.
    if (m_silent)
        setDelayedReply(true);
    return m_silent;
}

QStringList NotificationServerFake::GetCapabilities()
{
    ++m_capabilityQueries;
    if (holdBack())
        return {};
    return m_capabilities;
}

uint NotificationServerFake::Notify(const QString& appName, uint replacesId, const QString& appIcon,
    const QString& summary, const QString& body, const QStringList& actions, const QVariantMap& hints,
    int expireTimeout)
{
    m_notifications.append({ appName, replacesId, appIcon, summary, body, actions, hints, expireTimeout });
    if (holdBack())
        return 0;
    // The id is the list size after appending: 1 for the first call, 2 for the second, even when
    // replacesId is set.
    return static_cast<uint>(m_notifications.size());
}

void NotificationServerFake::CloseNotification(uint)
{
}

QString NotificationServerFake::GetServerInformation(QString& vendor, QString& version, QString& specVersion)
{
    vendor = QStringLiteral("Quibly tests");
    version = QStringLiteral("1.0");
    specVersion = QStringLiteral("1.2");
    if (holdBack())
        return {};
    return QStringLiteral("fake-notifications");
}
