#pragma once

#include "support/TestUtils.h"

#include <QDBusConnection>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

// A bus daemon of one test alone: tests running in parallel may own a well-known name on the
// shared session bus. It knows no activatable services, so a daemon the machine happens to have
// installed (a notification daemon, a keyring) is never started behind the test's back.
class PrivateBus final {
public:
    PrivateBus()
    {
        if (!m_dir.isValid())
            return;
        const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)");
        file.close();
        m_daemon.start(QStringLiteral("dbus-daemon"),
            { QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                QStringLiteral("--print-address=1") });
        if (!m_daemon.waitForStarted(5000))
            return;
        TestUtils::waitUntil([this] { return m_daemon.canReadLine(); });
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        for (const QString& name : std::as_const(m_clients))
            QDBusConnection::disconnectFromBus(name);
        m_daemon.terminate();
        m_daemon.waitForFinished(5000);
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    QString address() const { return m_address; }

    // A client connection of the code under test, dropped with the bus.
    QDBusConnection connect(const QString& name = {})
    {
        const QString connectionName
            = name.isEmpty() ? QStringLiteral("client-") + QUuid::createUuid().toString(QUuid::WithoutBraces) : name;
        m_clients << connectionName;
        return QDBusConnection::connectToBus(m_address, connectionName);
    }

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
    QStringList m_clients;
};
