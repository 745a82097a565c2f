#include "platform/desktop/AtspiSelectionReader.h"

#include "platform/PlatformLogging.h"

#include <QCoro/QCoroDBusPendingCall>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QPointer>

#include <algorithm>
#include <vector>

namespace {

const QString kAccessible = QStringLiteral("org.a11y.atspi.Accessible");
const QString kText = QStringLiteral("org.a11y.atspi.Text");
// GCC 12 cannot compile QStringLiteral inside a coroutine; the names live here.
const QString kBus = QStringLiteral("org.a11y.Bus");
const QString kBusPath = QStringLiteral("/org/a11y/bus");
const QString kGet = QStringLiteral("Get");
const QString kGetaddress = QStringLiteral("GetAddress");
const QString kGetchildren = QStringLiteral("GetChildren");
const QString kGetinterfaces = QStringLiteral("GetInterfaces");
const QString kGetnselections = QStringLiteral("GetNSelections");
const QString kGetselection = QStringLiteral("GetSelection");
const QString kGetstate = QStringLiteral("GetState");
const QString kGettext = QStringLiteral("GetText");
const QString kName = QStringLiteral("Name");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kConnectionName = QStringLiteral("quibly-atspi");

// AT-SPI state bits (AtspiStateType) in the first word of GetState.
constexpr quint32 kStateActive = 1u << 1;
constexpr quint32 kStateFocused = 1u << 12;

using Ref = AtspiSelectionReader::Ref;

const Ref kRegistryRoot { QStringLiteral("org.a11y.atspi.Registry"),
    QDBusObjectPath(QStringLiteral("/org/a11y/atspi/accessible/root")) };

std::vector<Ref> parseRefs(const QDBusMessage& reply, const QString& parentService)
{
    std::vector<Ref> refs;
    if (reply.arguments().isEmpty())
        return refs;
    const auto arg = reply.arguments().constFirst().value<QDBusArgument>();
    if (arg.currentSignature() != QLatin1String("a(so)"))
        return refs;
    arg.beginArray();
    while (!arg.atEnd()) {
        Ref ref;
        arg.beginStructure();
        arg >> ref.service >> ref.path;
        arg.endStructure();
        if (ref.service.isEmpty())
            ref.service = parentService;
        // The null path marks "no object" in AT-SPI.
        if (ref.path.path() != QLatin1String("/org/a11y/atspi/null"))
            refs.push_back(std::move(ref));
    }
    arg.endArray();
    return refs;
}

quint32 parseStateWord(const QDBusMessage& reply)
{
    if (reply.arguments().isEmpty())
        return 0;
    const auto words = qdbus_cast<QList<uint>>(reply.arguments().constFirst());
    return words.isEmpty() ? 0 : words.constFirst();
}

QCoro::Task<std::optional<QDBusMessage>> noReply()
{
    co_return std::nullopt;
}

int intArgument(const QDBusMessage& reply, int index)
{
    return reply.arguments().size() > index ? reply.arguments().at(index).toInt() : -1;
}

} // namespace

AtspiSelectionReader::AtspiSelectionReader(QObject* parent)
    : AtspiSelectionReader(Limits {}, parent)
{
}

AtspiSelectionReader::AtspiSelectionReader(Limits limits, QObject* parent)
    : QObject(parent)
    , m_limits(limits)
{
}

AtspiSelectionReader::~AtspiSelectionReader() = default;

QCoro::Task<bool> AtspiSelectionReader::ensureBus(QDeadlineTimer deadline)
{
    if (m_bus && m_bus->isConnected())
        co_return true;
    QPointer<AtspiSelectionReader> self(this);
    QString address = qEnvironmentVariable("AT_SPI_BUS_ADDRESS");
    if (address.isEmpty()) {
        auto message = QDBusMessage::createMethodCall(kBus, kBusPath, kBus, kGetaddress);
        const auto timeout = std::min<qint64>(deadline.remainingTime(), m_limits.callTimeout.count());
        if (timeout <= 0)
            co_return false;
        const QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(message, static_cast<int>(timeout));
        const QDBusMessage reply = co_await pending;
        if (!self)
            co_return false;
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            qCDebug(lcAtspi) << "no accessibility bus:" << reply.errorMessage();
            co_return false;
        }
        address = reply.arguments().constFirst().toString();
    }
    QDBusConnection::disconnectFromBus(kConnectionName);
    m_bus = QDBusConnection::connectToBus(address, kConnectionName);
    if (!m_bus->isConnected()) {
        qCDebug(lcAtspi) << "cannot reach the accessibility bus" << m_bus->lastError().message();
        m_bus.reset();
        QDBusConnection::disconnectFromBus(kConnectionName);
        co_return false;
    }
    co_return true;
}

QCoro::Task<std::optional<QDBusMessage>> AtspiSelectionReader::call(
    Ref ref, QString interface, QString method, QVariantList args, QDeadlineTimer deadline)
{
    const auto timeout = std::min<qint64>(deadline.remainingTime(), m_limits.callTimeout.count());
    if (timeout <= 0 || !m_bus)
        co_return std::nullopt;
    auto message = QDBusMessage::createMethodCall(ref.service, ref.path.path(), interface, method);
    message.setArguments(args);
    const QDBusPendingCall pending = m_bus->asyncCall(message, static_cast<int>(timeout));
    const QDBusMessage reply = co_await pending;
    if (reply.type() != QDBusMessage::ReplyMessage)
        co_return std::nullopt;
    co_return reply;
}

QCoro::Task<std::optional<std::pair<Ref, Ref>>> AtspiSelectionReader::findActiveWindow(QDeadlineTimer deadline)
{
    QPointer<AtspiSelectionReader> self(this);
    const auto apps = co_await call(kRegistryRoot, kAccessible, kGetchildren, {}, deadline);
    if (!self || !apps)
        co_return std::nullopt;
    const std::vector<Ref> appRefs = parseRefs(*apps, kRegistryRoot.service);

    // Ask every application at once: a hung one then costs one timeout, not one per
    // application before it in the registry.
    std::vector<QCoro::Task<std::optional<QDBusMessage>>> windowCalls;
    for (const Ref& app : appRefs)
        windowCalls.push_back(call(app, kAccessible, kGetchildren, {}, deadline));
    std::vector<std::pair<Ref, Ref>> windows;
    for (size_t i = 0; i < appRefs.size(); ++i) {
        const auto reply = co_await std::move(windowCalls[i]);
        if (!self)
            co_return std::nullopt;
        if (!reply)
            continue;
        for (Ref& window : parseRefs(*reply, appRefs[i].service))
            windows.emplace_back(appRefs[i], std::move(window));
    }

    std::vector<QCoro::Task<std::optional<QDBusMessage>>> stateCalls;
    for (const auto& window : windows)
        stateCalls.push_back(call(window.second, kAccessible, kGetstate, {}, deadline));
    std::optional<std::pair<Ref, Ref>> active;
    for (size_t i = 0; i < windows.size(); ++i) {
        const auto state = co_await std::move(stateCalls[i]);
        if (!self)
            co_return std::nullopt;
        if (!active && state && (parseStateWord(*state) & kStateActive))
            active = windows[i];
    }
    co_return active;
}

QCoro::Task<std::optional<Ref>> AtspiSelectionReader::findFocusedText(Ref window, QDeadlineTimer deadline)
{
    QPointer<AtspiSelectionReader> self(this);
    struct Pending {
        Ref ref;
        int depth;
    };
    std::vector<Pending> stack { { window, 0 } };
    int visited = 0;
    while (!stack.empty() && visited < m_limits.maxNodes && !deadline.hasExpired()) {
        const Pending node = std::move(stack.back());
        stack.pop_back();
        ++visited;
        // Both requests in flight at once: one round trip per object instead of two.
        auto stateCall = call(node.ref, kAccessible, kGetstate, {}, deadline);
        auto childrenCall
            = node.depth < m_limits.maxDepth ? call(node.ref, kAccessible, kGetchildren, {}, deadline) : noReply();
        const auto state = co_await std::move(stateCall);
        if (!self)
            co_return std::nullopt;
        if (state && (parseStateWord(*state) & kStateFocused)) {
            // Qt can leave stale FOCUSED states on containers: only an object with a
            // Text interface ends the search.
            const auto interfaces = co_await call(node.ref, kAccessible, kGetinterfaces, {}, deadline);
            if (!self)
                co_return std::nullopt;
            if (interfaces && !interfaces->arguments().isEmpty()
                && interfaces->arguments().constFirst().toStringList().contains(kText))
                co_return node.ref;
        }
        const auto children = co_await std::move(childrenCall);
        if (!self)
            co_return std::nullopt;
        if (!children)
            continue;
        auto refs = parseRefs(*children, node.ref.service);
        if (refs.size() > static_cast<size_t>(m_limits.maxChildrenPerNode))
            refs.resize(static_cast<size_t>(m_limits.maxChildrenPerNode));
        // Reverse so the first child is searched first.
        for (auto it = refs.rbegin(); it != refs.rend(); ++it)
            stack.push_back({ std::move(*it), node.depth + 1 });
    }
    qCDebug(lcAtspi) << "no focused text object after" << visited << "objects";
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> AtspiSelectionReader::readSelection(Ref text, QDeadlineTimer deadline)
{
    QPointer<AtspiSelectionReader> self(this);
    const auto count = co_await call(text, kText, kGetnselections, {}, deadline);
    if (!self || !count)
        co_return std::nullopt;
    const int selections = intArgument(*count, 0);
    for (int i = 0; i < selections && i < 16; ++i) {
        // GCC 12 miscompiles braced lists inside co_await expressions.
        const QVariantList rangeArgs { QVariant(i) };
        const auto range = co_await call(text, kText, kGetselection, rangeArgs, deadline);
        if (!self || !range)
            co_return std::nullopt;
        const int start = intArgument(*range, 0);
        const int end = intArgument(*range, 1);
        if (start < 0 || end <= start)
            continue;
        const QVariantList textArgs { QVariant(start), QVariant(end) };
        const auto content = co_await call(text, kText, kGettext, textArgs, deadline);
        if (!self || !content || content->arguments().isEmpty())
            co_return std::nullopt;
        const QString selected = content->arguments().constFirst().toString();
        if (!selected.isEmpty())
            co_return selected;
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> AtspiSelectionReader::readSelectedText()
{
    QPointer<AtspiSelectionReader> self(this);
    const QDeadlineTimer deadline(m_limits.totalTimeout);
    if (!co_await ensureBus(deadline) || !self)
        co_return std::nullopt;
    const auto active = co_await findActiveWindow(deadline);
    if (!self || !active)
        co_return std::nullopt;
    const auto focused = co_await findFocusedText(active->second, deadline);
    if (!self || !focused)
        co_return std::nullopt;
    co_return co_await readSelection(*focused, deadline);
}

QCoro::Task<QString> AtspiSelectionReader::activeApplicationName()
{
    QPointer<AtspiSelectionReader> self(this);
    const QDeadlineTimer deadline(m_limits.totalTimeout);
    if (!co_await ensureBus(deadline) || !self)
        co_return QString();
    const auto active = co_await findActiveWindow(deadline);
    if (!self || !active)
        co_return QString();
    const QVariantList nameArgs { kAccessible, kName };
    const auto reply = co_await call(active->first, kProperties, kGet, nameArgs, deadline);
    if (!reply || reply->arguments().isEmpty())
        co_return QString();
    co_return reply->arguments().constFirst().value<QDBusVariant>().variant().toString();
}
