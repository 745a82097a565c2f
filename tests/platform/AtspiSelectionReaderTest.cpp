#include "platform/desktop/AtspiSelectionReader.h"
#include "support/TestUtils.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <map>

using namespace std::chrono_literals;

// AT-SPI objects served over the test's own D-Bus session, standing in for the registry
// and applications on the accessibility bus.
struct RefOut {
    QString service;
    QDBusObjectPath path;
};
Q_DECLARE_METATYPE(RefOut)

QDBusArgument& operator<<(QDBusArgument& arg, const RefOut& ref)
{
    arg.beginStructure();
    arg << ref.service << ref.path;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, RefOut& ref)
{
    arg.beginStructure();
    arg >> ref.service >> ref.path;
    arg.endStructure();
    return arg;
}

namespace {

constexpr uint kActive = 1u << 1;
constexpr uint kFocused = 1u << 12;

struct FakeNode {
    uint state = 0;
    QStringList children; // paths on the same connection
    bool text = false;
    int selectionStart = 0;
    int selectionEnd = 0;
    QString content;
};

// One application (or the registry): answers the Accessible and Text calls for its paths.
// A hung one takes every call and never answers.
class FakeAccessibleApp final : public QDBusVirtualObject {
public:
    FakeAccessibleApp(const QString& connectionName, bool hung)
        : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName))
        , m_hung(hung)
    {
        m_bus.registerVirtualObject(QStringLiteral("/"), this, QDBusConnection::SubPath);
    }
    ~FakeAccessibleApp() override
    {
        m_bus.unregisterObject(QStringLiteral("/"), QDBusConnection::UnregisterTree);
        QDBusConnection::disconnectFromBus(m_bus.name());
    }

    QString service() const { return m_bus.baseService(); }
    QDBusConnection& bus() { return m_bus; }
    std::map<QString, FakeNode> nodes;
    // Children that live on other connections (the registry's applications).
    std::map<QString, QList<RefOut>> foreignChildren;
    int calls = 0;

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        ++calls;
        if (m_hung)
            return true;
        const auto it = nodes.find(message.path());
        if (it == nodes.end())
            return false;
        const FakeNode& node = it->second;
        QDBusMessage reply = message.createReply();
        const QString member = message.member();
        if (member == QLatin1String("GetChildren")) {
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
            reply << interfaces;
        } else if (member == QLatin1String("GetNSelections")) {
            reply << (node.selectionEnd > node.selectionStart ? 1 : 0);
        } else if (member == QLatin1String("GetSelection")) {
            reply << node.selectionStart << node.selectionEnd;
        } else if (member == QLatin1String("GetText")) {
            const int start = message.arguments().value(0).toInt();
            const int end = message.arguments().value(1).toInt();
            reply << node.content.mid(start, end - start);
        } else {
            return false;
        }
        connection.send(reply);
        return true;
    }

private:
    QDBusConnection m_bus;
    bool m_hung;
};

class AtspiSelectionReaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qDBusRegisterMetaType<RefOut>();
        qDBusRegisterMetaType<QList<RefOut>>();
        qDBusRegisterMetaType<QList<uint>>();
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
        qputenv("AT_SPI_BUS_ADDRESS", qgetenv("DBUS_SESSION_BUS_ADDRESS"));
        ASSERT_TRUE(registry.bus().registerService(QStringLiteral("org.a11y.atspi.Registry")));
        registry.nodes[QStringLiteral("/org/a11y/atspi/accessible/root")] = {};

        app.nodes[root] = { 0, { QStringLiteral("/win") }, false, 0, 0, {} };
        app.nodes[QStringLiteral("/win")] = { kActive, { QStringLiteral("/panel") }, false, 0, 0, {} };
        // A stale focus on a container (as Qt leaves them) must not end the search.
        app.nodes[QStringLiteral("/panel")]
            = { kFocused, { QStringLiteral("/label"), QStringLiteral("/edit") }, false, 0, 0, {} };
        app.nodes[QStringLiteral("/label")] = { 0, {}, true, 0, 0, QStringLiteral("label") };
        app.nodes[QStringLiteral("/edit")] = { kFocused, {}, true, 6, 11, QStringLiteral("Hello world!") };
    }
    void TearDown() override { qunsetenv("AT_SPI_BUS_ADDRESS"); }

    void listApps(std::initializer_list<FakeAccessibleApp*> apps)
    {
        auto& refs = registry.foreignChildren[QStringLiteral("/org/a11y/atspi/accessible/root")];
        for (FakeAccessibleApp* a : apps)
            refs << RefOut { a->service(), QDBusObjectPath(root) };
    }

    const QString root = QStringLiteral("/org/a11y/atspi/accessible/root");
    FakeAccessibleApp registry { QStringLiteral("fake-registry"), false };
    FakeAccessibleApp app { QStringLiteral("fake-app"), false };
};

TEST_F(AtspiSelectionReaderTest, ReadsTheFocusedTextObjectsSelection)
{
    listApps({ &app });
    AtspiSelectionReader reader;
    EXPECT_EQ(TestUtils::await(reader.readSelectedText()), QStringLiteral("world"));
}

TEST_F(AtspiSelectionReaderTest, NothingWithoutSelectionOrActiveWindow)
{
    listApps({ &app });
    AtspiSelectionReader reader;
    app.nodes[QStringLiteral("/edit")].selectionEnd = 6;
    EXPECT_EQ(TestUtils::await(reader.readSelectedText()), std::nullopt);
    app.nodes[QStringLiteral("/edit")].selectionEnd = 11;
    app.nodes[QStringLiteral("/win")].state = 0;
    EXPECT_EQ(TestUtils::await(reader.readSelectedText()), std::nullopt);
}

TEST_F(AtspiSelectionReaderTest, AHungApplicationCostsOneTimeoutAndNeverBlocks)
{
    FakeAccessibleApp hung(QStringLiteral("fake-hung-app"), true);
    FakeAccessibleApp hung2(QStringLiteral("fake-hung-app-2"), true);
    listApps({ &hung, &hung2, &app });
    // Asked one after the other, the two hung applications would use up the whole budget.
    AtspiSelectionReader reader({ 300ms, 500ms, 4000, 64, 512 }, nullptr);

    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(20);
    EXPECT_EQ(TestUtils::await(reader.readSelectedText()), QStringLiteral("world"));
    EXPECT_EQ(hung.calls, 1);
    EXPECT_EQ(hung2.calls, 1);
    // The event loop kept running while the applications did not answer.
    EXPECT_GE(ticks, 5);
}

TEST_F(AtspiSelectionReaderTest, TheWalkStopsAtItsNodeBudget)
{
    listApps({ &app });
    // Window, panel, label: the edit field is the fourth object of the walk.
    AtspiSelectionReader tooSmall({ 500ms, 1000ms, 3, 64, 512 }, nullptr);
    EXPECT_EQ(TestUtils::await(tooSmall.readSelectedText()), std::nullopt);
    AtspiSelectionReader enough({ 500ms, 1000ms, 4, 64, 512 }, nullptr);
    EXPECT_EQ(TestUtils::await(enough.readSelectedText()), QStringLiteral("world"));
}

TEST_F(AtspiSelectionReaderTest, NoAccessibilityBus)
{
    qputenv("AT_SPI_BUS_ADDRESS", "unix:path=/nonexistent/quibly-test-bus");
    AtspiSelectionReader reader;
    EXPECT_EQ(TestUtils::await(reader.readSelectedText()), std::nullopt);
    EXPECT_EQ(TestUtils::await(reader.activeApplicationName()), QString());
}

} // namespace
