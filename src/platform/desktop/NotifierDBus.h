#pragma once

#include "platform/Notifier.h"

#include <QDBusConnection>
#include <QStringList>

#include <optional>

// org.freedesktop.Notifications on the session bus. Every call is asynchronous with a short
// timeout; the server's capabilities are asked once and kept.
class NotifierDBus final : public Notifier {
    Q_OBJECT

public:
    explicit NotifierDBus(const QDBusConnection& connection = QDBusConnection::sessionBus(), QObject* parent = nullptr);

    void notify(const QString& body) override;
    QCoro::Task<bool> isAuthorized() override;

    // Escapes the characters that a body-markup server would read as markup.
    static QString escapeMarkup(const QString& text);

private:
    void queryCapabilities();
    void sendQueued();
    void send(const QString& body);

    QDBusConnection m_connection;
    std::optional<bool> m_bodyMarkup; // unknown until a server answered GetCapabilities
    bool m_capabilitiesPending = false;
    QStringList m_queued; // bodies waiting for the capabilities, in order
};
