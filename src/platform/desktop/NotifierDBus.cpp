/*
 * Sends notification texts to the desktop's notification server over D-Bus. A text enters the
 * queue in notify(), waits until it is known whether the server reads markup in bodies, and leaves
 * through sendQueued() and send(). A successful answer is kept for the life of the object; after a
 * failed query the queue still goes out, unescaped. Answers arrive in watcher callbacks, so
 * notify() does not wait for them, and isAuthorized() runs apart from the queue.
 */
#include "platform/desktop/NotifierDBus.h"

#include "platform/PlatformLogging.h"

#include <QCoro/QCoroDBusPendingCall>

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kProductName = QStringLiteral("Quibly");
// The freedesktop sound theme's name for a notification's default sound.
const QString kDefaultSound = QStringLiteral("message-new-instant");

QDBusMessage methodCall(const QString& method)
{
    return QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
}

} // namespace

NotifierDBus::NotifierDBus(const QDBusConnection& connection, QObject* parent)
    : NotifierDBus(connection, Timeouts {}, parent)
{
}

NotifierDBus::NotifierDBus(const QDBusConnection& connection, Timeouts timeouts, QObject* parent)
    : Notifier(parent)
    , m_connection(connection)
    , m_timeouts(timeouts)
{
}

QString NotifierDBus::escapeMarkup(const QString& text)
{
    QString escaped = text;
    // The ampersand goes first: replaced last, it would also hit the ampersands that the other two
    // replacements bring in, and those characters would end up escaped twice.
    escaped.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    escaped.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    escaped.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    return escaped;
}

void NotifierDBus::notify(const QString& body)
{
    m_queued.append(body);
    // Asks whether the answer is known, not whether it is yes: a server without markup support is
    // sent to at once as well.
    if (m_bodyMarkup.has_value())
        sendQueued();
    else
        queryCapabilities();
}

void NotifierDBus::queryCapabilities()
{
    // One query serves all bodies that are queued while it runs; its callback sends them together.
    if (m_capabilitiesPending)
        return;
    m_capabilitiesPending = true;
    const int timeoutMs = static_cast<int>(m_timeouts.capabilities.count());
    auto* watcher = new QDBusPendingCallWatcher(
        m_connection.asyncCall(methodCall(QStringLiteral("GetCapabilities")), timeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        // Cleared on success and on error alike. If it stayed set after an error, no later
        // notify() could ask again and its body would stay in the queue.
        m_capabilitiesPending = false;
        const QDBusPendingReply<QStringList> reply = *call;
        if (reply.isError()) {
            // Asked again with the next notification: a server may start later.
            qCWarning(lcDesktop) << "notification capabilities unavailable:" << reply.error().name();
        } else {
            m_bodyMarkup = reply.value().contains(QStringLiteral("body-markup"));
        }
        sendQueued();
    });
}

void NotifierDBus::sendQueued()
{
    const QStringList bodies = std::exchange(m_queued, {});
    for (const QString& body : bodies)
        send(body);
}

void NotifierDBus::send(const QString& body)
{
    QDBusMessage message = methodCall(QStringLiteral("Notify"));
    const QVariantMap hints { { QStringLiteral("sound-name"), kDefaultSound } };
    // Order and types must match the Notify signature. The unsigned 0 replaces no earlier
    // notification, and -1 leaves the display time to the server.
    message << kProductName << 0u << QString() << kProductName
            << (m_bodyMarkup.value_or(false) ? escapeMarkup(body) : body) << QStringList() << hints << -1;
    const int timeoutMs = static_cast<int>(m_timeouts.notify.count());
    auto* watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(message, timeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        if (call->isError())
            qCWarning(lcDesktop) << "notification not shown:" << call->error().name() << call->error().message();
    });
}

QCoro::Task<bool> NotifierDBus::isAuthorized()
{
    // Only locals after the suspension: the notifier may be gone when the answer comes.
    const int timeoutMs = static_cast<int>(m_timeouts.serverInformation.count());
    const QDBusPendingCall call = m_connection.asyncCall(methodCall(QStringLiteral("GetServerInformation")), timeoutMs);
    const QDBusMessage reply = co_await call;
    // An error, a time-out included, is a message of another type and gives false. True means that
    // a server answered, not that a permission was granted.
    co_return reply.type() == QDBusMessage::ReplyMessage;
}
