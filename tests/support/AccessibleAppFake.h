#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <map>

// AT-SPI objects served over D-Bus (the test's own session, or the real accessibility bus),
// standing in for the registry and applications.
struct RefOut {
    QString service;
    QDBusObjectPath path;
};
Q_DECLARE_METATYPE(RefOut)

inline QDBusArgument& operator<<(QDBusArgument& arg, const RefOut& ref)
{
    arg.beginStructure();
    arg << ref.service << ref.path;
    arg.endStructure();
    return arg;
}

inline const QDBusArgument& operator>>(const QDBusArgument& arg, RefOut& ref)
{
    arg.beginStructure();
    arg >> ref.service >> ref.path;
    arg.endStructure();
    return arg;
}

inline constexpr uint kActive = 1u << 1;
inline constexpr uint kFocused = 1u << 12;
inline constexpr uint kSelected = 1u << 23;

struct AccessibleNodeFake {
    uint state = 0;
    QStringList children; // paths on the same connection
    bool text = false;
    int selectionStart = 0;
    int selectionEnd = 0;
    QString content;
    // Offsets of embedded-object characters -> the path of the object (through Hypertext).
    std::map<int, QString> links;
};

// One application (or the registry): answers the Accessible and Text calls for its paths.
// A hung one takes every call and never answers.
class AccessibleAppFake final : public QDBusVirtualObject {
public:
    // On the session bus, or on the bus at `address` when one is given.
    AccessibleAppFake(const QString& connectionName, bool hung, const QString& address = QString())
        : m_bus(address.isEmpty() ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName)
                                  : QDBusConnection::connectToBus(address, connectionName))
        , m_hung(hung)
    {
        m_bus.registerVirtualObject(QStringLiteral("/"), this, QDBusConnection::SubPath);
    }
    ~AccessibleAppFake() override
    {
        m_bus.unregisterObject(QStringLiteral("/"), QDBusConnection::UnregisterTree);
        QDBusConnection::disconnectFromBus(m_bus.name());
    }

    QString service() const { return m_bus.baseService(); }
    QDBusConnection& bus() { return m_bus; }
    std::map<QString, AccessibleNodeFake> nodes;
    // Children that live on other connections (the registry's applications).
    std::map<QString, QList<RefOut>> foreignChildren;
    // Hyperlink objects handed out so far -> the object each points to.
    std::map<QString, QString> hyperlinks;
    // Accessible names (the Name property), by path.
    std::map<QString, QString> names;
    // Whether it answers Collection.GetMatches (GTK 3 and the browsers do, Qt does not).
    bool searchable = false;
    // Paths whose answers are sent this much later, so that answers arrive out of order.
    std::map<QString, int> delaysMs;
    // Told of every call before it is answered (a test's clock moves on it).
    std::function<void(const QDBusMessage&)> onCall;
    int calls = 0;
    // Calls per method name.
    std::map<QString, int> callsOf;

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        ++calls;
        ++callsOf[message.member()];
        if (onCall)
            onCall(message);
        if (m_hung)
            return true;
        if (message.member() == QLatin1String("GetObject") && hyperlinks.count(message.path())) {
            QDBusMessage reply = message.createReply();
            reply << QVariant::fromValue(RefOut { service(), QDBusObjectPath(hyperlinks[message.path()]) });
            connection.send(reply);
            return true;
        }
        const auto it = nodes.find(message.path());
        if (it == nodes.end())
            return false;
        const AccessibleNodeFake& node = it->second;
        QDBusMessage reply = message.createReply();
        const QString member = message.member();
        if (member == QLatin1String("GetMatches") && searchable) {
            // Only the rule's states are looked at: objects holding all of them, in tree
            // order, up to the count asked for (0: all).
            const auto rule = message.arguments().value(0).value<QDBusArgument>();
            QList<int> states;
            rule.beginStructure();
            rule >> states;
            const uint wanted = states.isEmpty() ? 0 : static_cast<uint>(states.constFirst());
            const int count = message.arguments().value(2).toInt();
            QList<RefOut> found;
            matching(message.path(), wanted, count, found, true);
            reply << QVariant::fromValue(found);
        } else if (member == QLatin1String("Get") && message.arguments().value(1).toString() == QLatin1String("Name")) {
            reply << QVariant::fromValue(QDBusVariant(names[message.path()]));
        } else if (member == QLatin1String("Get")
            && message.arguments().value(1).toString() == QLatin1String("Parent")) {
            const auto parent = std::find_if(nodes.cbegin(), nodes.cend(),
                [&](const auto& entry) { return entry.second.children.contains(message.path()); });
            const QString parentPath = parent == nodes.cend() ? QStringLiteral("/org/a11y/atspi/null") : parent->first;
            reply << QVariant::fromValue(
                QDBusVariant(QVariant::fromValue(RefOut { service(), QDBusObjectPath(parentPath) })));
        } else if (member == QLatin1String("GetChildren")) {
            QList<RefOut> refs = foreignChildren[message.path()];
            for (const QString& child : node.children)
                refs << RefOut { service(), QDBusObjectPath(child) };
            reply << QVariant::fromValue(refs);
        } else if (member == QLatin1String("GetState")) {
            reply << QVariant::fromValue(QList<uint> { node.state, 0 });
        } else if (member == QLatin1String("GetInterfaces")) {
            QStringList interfaces { QStringLiteral("org.a11y.atspi.Accessible") };
            if (node.text)
                interfaces << QStringLiteral("org.a11y.atspi.Text");
            if (!node.links.empty())
                interfaces << QStringLiteral("org.a11y.atspi.Hypertext");
            reply << interfaces;
        } else if (member == QLatin1String("GetNSelections")) {
            reply << (node.selectionEnd > node.selectionStart ? 1 : 0);
        } else if (member == QLatin1String("GetSelection")) {
            reply << node.selectionStart << node.selectionEnd;
        } else if (member == QLatin1String("GetText")) {
            // Offsets count characters, not UTF-16 units; -1 is the end.
            const QList<uint> characters = node.content.toUcs4();
            const int size = static_cast<int>(characters.size());
            const int start = std::clamp(message.arguments().value(0).toInt(), 0, size);
            int end = message.arguments().value(1).toInt();
            end = end < 0 ? size : std::clamp(end, start, size);
            reply << QString::fromUcs4(reinterpret_cast<const char32_t*>(characters.constData()) + start, end - start);
        } else if (member == QLatin1String("GetLinkIndex") && !node.links.empty()) {
            const int offset = message.arguments().value(0).toInt();
            const auto link = node.links.find(offset);
            reply << (link == node.links.end() ? -1 : static_cast<int>(std::distance(node.links.begin(), link)));
        } else if (member == QLatin1String("GetLink") && !node.links.empty()) {
            const int index = message.arguments().value(0).toInt();
            if (index < 0 || index >= static_cast<int>(node.links.size()))
                return false;
            const QString link = message.path() + QStringLiteral("/link") + QString::number(index);
            hyperlinks[link] = std::next(node.links.begin(), index)->second;
            reply << QVariant::fromValue(RefOut { service(), QDBusObjectPath(link) });
        } else if (member == QLatin1String("GetChildAtIndex")) {
            const int index = message.arguments().value(0).toInt();
            const QString child = node.children.value(index, QStringLiteral("/org/a11y/atspi/null"));
            reply << QVariant::fromValue(RefOut { service(), QDBusObjectPath(child) });
        } else {
            return false;
        }
        const auto delay = delaysMs.find(message.path());
        if (delay == delaysMs.end()) {
            connection.send(reply);
        } else {
            QDBusConnection bus = connection;
            QTimer::singleShot(delay->second, [bus, reply]() mutable { bus.send(reply); });
        }
        return true;
    }

private:
    void matching(const QString& path, uint states, int count, QList<RefOut>& found, bool isRoot) const
    {
        const auto it = nodes.find(path);
        if (it == nodes.end() || (count > 0 && found.size() >= count))
            return;
        if (!isRoot && (it->second.state & states) == states)
            found << RefOut { service(), QDBusObjectPath(path) };
        for (const QString& child : it->second.children)
            matching(child, states, count, found, false);
    }

    QDBusConnection m_bus;
    bool m_hung;
};

// An object with a Text interface (and Hypertext when it has links).
inline AccessibleNodeFake textNode(const QString& content, int selectionStart = 0, int selectionEnd = 0,
    std::map<int, QString> links = {}, QStringList children = {}, uint state = 0)
{
    return { state, std::move(children), true, selectionStart, selectionEnd, content, std::move(links) };
}
