/*
 * Answers two independent questions: whether the accessibility bus is switched on, read from a
 * property on the given D-Bus connection, and whether an X display has the needed extensions. The
 * suspending and the blocking bus query share one request builder and one reply parser, so the
 * same reply gives the same answer either way. Failures of either kind come out as false.
 */
#include "platform/desktop/AccessibilityStatusDesktop.h"

#include "platform/PlatformLogging.h"

#include <QCoro/QCoroDBusPendingCall>

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

namespace {

const QString a11yService = QStringLiteral("org.a11y.Bus");
const QString a11yPath = QStringLiteral("/org/a11y/bus");
const QString statusInterface = QStringLiteral("org.a11y.Status");
const QString enabledProperty = QStringLiteral("IsEnabled");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

bool hasXInput22(Display* display)
{
    int opcode = 0;
    int event = 0;
    int error = 0;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error))
        return false;
    // These carry the wanted version in and the agreed version out: a server limited to 2.0 leaves
    // 2.0 here and the check fails, while a newer one leaves 2.2.
    int major = 2;
    int minor = 2;
    // The server answers with the highest version it supports up to the one asked for.
    return XIQueryVersion(display, &major, &minor) == Success && (major > 2 || (major == 2 && minor >= 2));
}

bool hasXTest(Display* display)
{
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    return XTestQueryExtension(display, &event, &error, &major, &minor);
}

QDBusMessage enabledQuery()
{
    QDBusMessage get
        = QDBusMessage::createMethodCall(a11yService, a11yPath, propertiesInterface, QStringLiteral("Get"));
    get << statusInterface << enabledProperty;
    return get;
}

bool isEnabledIn(const QDBusMessage& reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        qCDebug(lcAtspi) << "accessibility status unknown:" << reply.errorMessage();
        return false;
    }
    // Properties.Get wraps its result in a D-Bus variant, so the bool is unwrapped in two steps; a
    // value of another kind ends up as false.
    return reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}

} // namespace

AccessibilityStatusDesktop::AccessibilityStatusDesktop(
    QDBusConnection bus, QString displayName, std::chrono::milliseconds timeout)
    : m_bus(std::move(bus))
    , m_displayName(std::move(displayName))
    , m_timeout(timeout)
{
}

QCoro::Task<bool> AccessibilityStatusDesktop::isBusEnabled()
{
    const QDBusMessage reply = co_await m_bus.asyncCall(enabledQuery(), static_cast<int>(m_timeout.count()));
    co_return isEnabledIn(reply);
}

bool AccessibilityStatusDesktop::isBusEnabledNow(std::chrono::milliseconds timeout)
{
    // QDBus::Block waits on the socket alone: no events are handled meanwhile.
    return isEnabledIn(m_bus.call(enabledQuery(), QDBus::Block, static_cast<int>(timeout.count())));
}

QCoro::Task<bool> AccessibilityStatusDesktop::enableBus()
{
    // The property's new value must travel as a D-Bus variant: a bare bool would give the call a
    // signature that Properties.Set does not have.
    QDBusMessage set
        = QDBusMessage::createMethodCall(a11yService, a11yPath, propertiesInterface, QStringLiteral("Set"));
    set << statusInterface << enabledProperty << QVariant::fromValue(QDBusVariant(true));
    const QDBusMessage reply = co_await m_bus.asyncCall(set, static_cast<int>(m_timeout.count()));
    if (reply.type() != QDBusMessage::ReplyMessage) {
        qCWarning(lcAtspi) << "could not switch the accessibility bus on:" << reply.errorMessage();
        co_return false;
    }
    co_return true;
}

bool AccessibilityStatusDesktop::hasInputExtensions()
{
    // A connection of its own: the check must work whatever Qt platform plugin runs.
    const QByteArray name = m_displayName.toLocal8Bit();
    Display* display = XOpenDisplay(name.isEmpty() ? nullptr : name.constData());
    if (!display)
        return false;
    // Both queries need the open connection, so the result is kept before the display is closed.
    const bool present = hasXTest(display) && hasXInput22(display);
    XCloseDisplay(display);
    return present;
}
