#pragma once

#include "platform/Notifier.h"

#include <QDBusConnection>
#include <QStringList>

#include <chrono>
#include <optional>

// org.freedesktop.Notifications on the session bus. Every call is asynchronous with a short
// timeout; the server's capabilities are asked once and kept.
class NotifierDBus final : public Notifier {
    Q_OBJECT

public:
    // How long each call waits for the notification server. A notification is shown whether or
    // not its answer comes in time; the others decide what is known of the server.
    struct Timeouts {
        std::chrono::milliseconds notify { 5000 };
        std::chrono::milliseconds capabilities { 2000 };
        // The check that a server answers at all.
        std::chrono::milliseconds serverInformation { 1000 };
    };

    explicit NotifierDBus(const QDBusConnection& connection = QDBusConnection::sessionBus(), QObject* parent = nullptr);
    NotifierDBus(const QDBusConnection& connection, Timeouts timeouts, QObject* parent = nullptr);

    void notify(const QString& body) override;
    QCoro::Task<bool> isAuthorized() override;

    // Escapes the characters that a body-markup server would read as markup.
    static QString escapeMarkup(const QString& text);

private:
    void queryCapabilities();
    void sendQueued();
    void send(const QString& body);

    QDBusConnection m_connection;
    Timeouts m_timeouts;
    std::optional<bool> m_bodyMarkup; // unknown until a server answered GetCapabilities
    bool m_capabilitiesPending = false;
    QStringList m_queued; // bodies waiting for the capabilities, in order
};
