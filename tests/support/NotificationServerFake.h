#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

// org.freedesktop.Notifications owned by the test on a connection of its own, so that calls from
// the code under test really travel over the session bus. Records every Notify.
class NotificationServerFake final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Notification {
        QString appName;
        uint replacesId = 0;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout = 0;
    };

    // `busAddress` empty: the session bus.
    NotificationServerFake(QStringList capabilities, const QString& busAddress, QObject* parent = nullptr);
    ~NotificationServerFake() override;

    // False when the bus or the name was not available.
    bool isRegistered() const { return m_registered; }
    // A server that takes calls and never answers them.
    void setSilent(bool silent) { m_silent = silent; }

    QList<Notification> notifications() const { return m_notifications; }
    int capabilityQueries() const { return m_capabilityQueries; }

public slots:
    QStringList GetCapabilities();
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
        const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout);
    void CloseNotification(uint id);
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion);

private:
    bool holdBack();

    QString m_connectionName;
    QDBusConnection m_connection;
    QStringList m_capabilities;
    QList<Notification> m_notifications;
    int m_capabilityQueries = 0;
    bool m_registered = false;
    bool m_silent = false;
};
