/*
 * Runs AtspiSelectionReader against a made-up accessibility tree on the test's own D-Bus session.
 * Each FakeAccessibleApp has its own connection and answers calls from its table of nodes; one of
 * them plays the registry and lists the others as children of its root. The fixture points
 * AT_SPI_BUS_ADDRESS at the session bus and builds a window with a panel, a label and an edit
 * field. A test then changes nodes, lists the applications and awaits the reader. The event loop
 * must run meanwhile, since the fakes answer from the same process.
 */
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

#include <algorithm>
#include <map>

using namespace std::chrono_literals;

// AT-SPI objects served over the test's own D-Bus session, standing in for the registry
// and applications on the accessibility bus.
struct RefOut {
    QString service;
    QDBusObjectPath path;
};
// Needed before a RefOut can be put in a QVariant, and it has to stand at global scope, which
// keeps the type out of the unnamed namespace below.
Q_DECLARE_METATYPE(RefOut)

QDBusArgument& operator<<(QDBusArgument& arg, const RefOut& ref)
{
    // The structure gives the D-Bus signature (so), a bus name followed by an object path. The
    // order of the two fields is the wire format.
    arg.beginStructure();
    arg << ref.service << ref.path;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, RefOut& ref)
{
    // Must mirror the writing operator field by field. qDBusRegisterMetaType needs both
    // directions, even for a type that is just sent.
    arg.beginStructure();
    arg >> ref.service >> ref.path;
    arg.endStructure();
    return arg;
}

namespace {

// States are bit numbers in the AT-SPI state set: active is 1 and focused is 12. Both fit in the
// first of the two 32-bit words that GetState returns.
constexpr uint kActive = 1u << 1;
constexpr uint kFocused = 1u << 12;

// The brace lists below fill this struct by position, so a new or moved member changes what they
// mean.
struct FakeNode {
    uint state = 0;
    QStringList children; // paths on the same connection
    bool text = false;
    int selectionStart = 0;
    // Exclusive: 6 to 11 in "Hello world!" is "world". Equal offsets mean that nothing is
    // selected.
    int selectionEnd = 0;
    QString content;
    // Offsets of embedded-object characters -> the path of the object (through Hypertext).
    std::map<int, QString> links;
};

// One application (or the registry): answers the Accessible and Text calls for its paths.
// A hung one takes every call and never answers.
class FakeAccessibleApp final : public QDBusVirtualObject {
public:
    // A connection with a name of its own gets its own unique bus name, so each fake looks like a
    // separate application. Two living fakes must not share a connection name.
    FakeAccessibleApp(const QString& connectionName, bool hung)
        : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName))
        , m_hung(hung)
    {
        // SubPath sends calls for every path under "/" to handleMessage, so nodes can be added to
        // the table without registering them.
        m_bus.registerVirtualObject(QStringLiteral("/"), this, QDBusConnection::SubPath);
    }
    ~FakeAccessibleApp() override
    {
        // The object is taken off the bus before the connection closes, so no call can reach it
        // while it is being destroyed.
        m_bus.unregisterObject(QStringLiteral("/"), QDBusConnection::UnregisterTree);
        QDBusConnection::disconnectFromBus(m_bus.name());
    }

    QString service() const { return m_bus.baseService(); }
    QDBusConnection& bus() { return m_bus; }
    std::map<QString, FakeNode> nodes;
    // Children that live on other connections (the registry's applications).
    std::map<QString, QList<RefOut>> foreignChildren;
    // Hyperlink objects handed out so far -> the object each points to.
    std::map<QString, QString> hyperlinks;
    int calls = 0;

    QString introspect(const QString&) const override { return {}; }
    // Returning true says the call was taken, with or without a reply. Returning false lets QtDBus
    // answer with an error, which is how unknown paths and methods end quickly instead of running
    // into a timeout.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        // Counted before the check for a hung application, so that unanswered calls show up too.
        ++calls;
        if (m_hung)
            return true;
        // Hyperlink paths are not in the node table, so they have to be handled before the lookup
        // that would refuse them.
        if (message.member() == QLatin1String("GetObject") && hyperlinks.count(message.path())) {
            QDBusMessage reply = message.createReply();
            reply << QVariant::fromValue(RefOut { service(), QDBusObjectPath(hyperlinks[message.path()]) });
            connection.send(reply);
            return true;
        }
        const auto it = nodes.find(message.path());
        if (it == nodes.end())
            return false;
        const FakeNode& node = it->second;
        QDBusMessage reply = message.createReply();
        const QString member = message.member();
        if (member == QLatin1String("GetChildren")) {
            // Children on other connections come first, then the node's own, which get this
            // application's bus name.
            QList<RefOut> refs = foreignChildren[message.path()];
            for (const QString& child : node.children)
                refs << RefOut { service(), QDBusObjectPath(child) };
            reply << QVariant::fromValue(refs);
        } else if (member == QLatin1String("GetState")) {
            reply << QVariant::fromValue(QList<uint> { node.state, 0 });
        } else if (member == QLatin1String("GetInterfaces")) {
            // The interfaces follow from the node's data: Text from its flag, Hypertext from
            // having links. This is what makes the reader look for embedded objects through links
            // or through children.
            QStringList interfaces { QStringLiteral("org.a11y.atspi.Accessible") };
            if (node.text)
                interfaces << QStringLiteral("org.a11y.atspi.Text");
            if (!node.links.empty())
                interfaces << QStringLiteral("org.a11y.atspi.Hypertext");
            reply << interfaces;
        } else if (member == QLatin1String("GetNSelections")) {
            // A node has at most one selection, and an empty range counts as none.
            reply << (node.selectionEnd > node.selectionStart ? 1 : 0);
        } else if (member == QLatin1String("GetSelection")) {
            reply << node.selectionStart << node.selectionEnd;
        } else if (member == QLatin1String("GetText")) {
            // Offsets count characters, not UTF-16 units; -1 is the end.
            const QList<uint> characters = node.content.toUcs4();
            // Sizes come from the UCS-4 form: an emoji, a space and U+FFFC are 3 characters,
            // though they take 4 UTF-16 units.
            const int size = static_cast<int>(characters.size());
            const int start = std::clamp(message.arguments().value(0).toInt(), 0, size);
            int end = message.arguments().value(1).toInt();
            // The end is clamped to no less than the start, so a reversed or overlong range gives
            // an empty or shorter text and never a negative length.
            end = end < 0 ? size : std::clamp(end, start, size);
            reply << QString::fromUcs4(reinterpret_cast<const char32_t*>(characters.constData()) + start, end - start);
        } else if (member == QLatin1String("GetLinkIndex") && !node.links.empty()) {
            const int offset = message.arguments().value(0).toInt();
            const auto link = node.links.find(offset);
            // A link's index is its place in the map, which is sorted by offset: with links at 0,
            // 1 and 2, offset 2 has index 2. An offset without a link gives -1.
            reply << (link == node.links.end() ? -1 : static_cast<int>(std::distance(node.links.begin(), link)));
        } else if (member == QLatin1String("GetLink") && !node.links.empty()) {
            const int index = message.arguments().value(0).toInt();
            if (index < 0 || index >= static_cast<int>(node.links.size()))
                return false;
            const QString link = message.path() + QStringLiteral("/link") + QString::number(index);
            // GetLink hands out a separate hyperlink object, such as "/edit/link0", and notes its
            // target here. The later GetObject call on that path finds "/p1" or whatever the link
            // points to.
            hyperlinks[link] = std::next(node.links.begin(), index)->second;
            reply << QVariant::fromValue(RefOut { service(), QDBusObjectPath(link) });
        } else if (member == QLatin1String("GetChildAtIndex")) {
            const int index = message.arguments().value(0).toInt();
            // An index outside the list gives the AT-SPI null path and not an error, so the reader
            // must recognise it.
            const QString child = node.children.value(index, QStringLiteral("/org/a11y/atspi/null"));
            reply << QVariant::fromValue(RefOut { service(), QDBusObjectPath(child) });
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

// An object with a Text interface (and Hypertext when it has links).
FakeNode textNode(const QString& content, int selectionStart = 0, int selectionEnd = 0,
    std::map<int, QString> links = {}, QStringList children = {}, uint state = 0)
{
    // The parameters are in a different order from the members, with content first and state last,
    // so this line has to follow the struct.
    return { state, std::move(children), true, selectionStart, selectionEnd, content, std::move(links) };
}

class AtspiSelectionReaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // QtDBus can send and read these types in a variant only after they are registered, so
        // this comes before the first call.
        qDBusRegisterMetaType<RefOut>();
        qDBusRegisterMetaType<QList<RefOut>>();
        qDBusRegisterMetaType<QList<uint>>();
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
        // The reader takes its bus address from this variable, so it finds the fakes. Tests create
        // the reader after this point.
        qputenv("AT_SPI_BUS_ADDRESS", qgetenv("DBUS_SESSION_BUS_ADDRESS"));
        // The well-known name leads the reader to this connection. The fake applications are
        // reached by their unique names.
        ASSERT_TRUE(registry.bus().registerService(QStringLiteral("org.a11y.atspi.Registry")));
        registry.nodes[QStringLiteral("/org/a11y/atspi/accessible/root")] = {};

        // The tree is root, window, panel, then label and edit field. The application's root has
        // the same path as the registry's, and the connection tells them apart.
        app.nodes[root] = { 0, { QStringLiteral("/win") }, false, 0, 0, {}, {} };
        app.nodes[QStringLiteral("/win")] = { kActive, { QStringLiteral("/panel") }, false, 0, 0, {}, {} };
        // A stale focus on a container (as Qt leaves them) must not end the search.
        app.nodes[QStringLiteral("/panel")]
            = { kFocused, { QStringLiteral("/label"), QStringLiteral("/edit") }, false, 0, 0, {}, {} };
        app.nodes[QStringLiteral("/label")] = { 0, {}, true, 0, 0, QStringLiteral("label"), {} };
        // The one node that is both focused and has text, with "world" selected.
        app.nodes[QStringLiteral("/edit")] = { kFocused, {}, true, 6, 11, QStringLiteral("Hello world!"), {} };
    }
    void TearDown() override { qunsetenv("AT_SPI_BUS_ADDRESS"); }

    // Adds to the registry's list in the given order and does not clear it. Until a test calls it,
    // the reader finds no application.
    void listApps(std::initializer_list<FakeAccessibleApp*> apps)
    {
        auto& refs = registry.foreignChildren[QStringLiteral("/org/a11y/atspi/accessible/root")];
        for (FakeAccessibleApp* a : apps)
            refs << RefOut { a->service(), QDBusObjectPath(root) };
    }

    const QString root = QStringLiteral("/org/a11y/atspi/accessible/root");
    // Both fakes connect when the fixture is constructed, before SetUp checks the session bus.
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
    // The range becomes 6 to 6: the field keeps its focus, but GetNSelections now answers 0.
    app.nodes[QStringLiteral("/edit")].selectionEnd = 6;
    EXPECT_EQ(TestUtils::await(reader.readSelectedText()), std::nullopt);
    app.nodes[QStringLiteral("/edit")].selectionEnd = 11;
    // The selection is back, so the inactive window is the one reason left for an empty result.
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
    // The reader waits up to 300 ms for the hung applications, time for about 15 ticks. The check
    // below asks for 5, which leaves room on a busy machine.
    ticker.start(20);
    // Two waits of 300 ms in a row would take 600 ms, more than the 500 ms allowed in all. Asked
    // at the same time, they leave 200 ms for the application that answers.
    EXPECT_EQ(TestUtils::await(reader.readSelectedText()), QStringLiteral("world"));
    // One call each: an application that let its first call time out is not asked again.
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
    // Only the third limit differs from the reader above, so the one extra object decides the
    // result.
    AtspiSelectionReader enough({ 500ms, 1000ms, 4, 64, 512 }, nullptr);
    EXPECT_EQ(TestUtils::await(enough.readSelectedText()), QStringLiteral("world"));
}

// Web pages (Chromium, Firefox) show paragraphs and links as embedded objects: the selection
// of the document is one U+FFFC per object it crosses.
TEST_F(AtspiSelectionReaderTest, EmbeddedObjectsAreExpandedToTheTextTheUserSees)
{
    // U+FFFC is the character that holds the place of an embedded object in its parent's text.
    const QString obj(QChar(0xFFFC));
    struct Case {
        const char* name;
        std::map<QString, FakeNode> nodes; // "/edit" is the focused document
        std::optional<QString> expected;
    };
    // In the first case the outer paragraphs have ranges of their own, 6 to 15 for "paragraph" and
    // 0 to 5 for "Third"; the middle one has none and is taken whole. Objects next to each other
    // come out on separate lines, while those inside a sentence join its text. In the second case
    // 14 is the full length: 6 for "Intro ", 1, 5 for " and ", 1 and the full stop.
    const std::vector<Case> cases = {
        { "paragraphs through hyperlinks, the outer ones partly selected",
            { { "/edit", textNode(obj + obj + obj, 0, 3, { { 0, "/p1" }, { 1, "/p2" }, { 2, "/p3" } }, {}, kFocused) },
                { "/p1", textNode("First paragraph", 6, 15) }, { "/p2", textNode("Second one") },
                { "/p3", textNode("Third part", 0, 5) } },
            QStringLiteral("paragraph\nSecond one\nThird") },
        { "links inside a sentence, found as children without Hypertext",
            { { "/edit", textNode("Intro " + obj + " and " + obj + ".", 0, 14, {}, { "/a", "/b" }, kFocused) },
                { "/a", textNode("link one") }, { "/b", textNode("link two") } },
            QStringLiteral("Intro link one and link two.") },
        { "a link inside a paragraph inside the document",
            { { "/edit", textNode(obj, 0, 1, { { 0, "/p" } }, {}, kFocused) },
                { "/p", textNode("See " + obj + " here", 0, 0, { { 4, "/link" } }) },
                { "/link", textNode("the docs") } },
            QStringLiteral("See the docs here") },
        { "offsets count characters, not UTF-16 units",
            { { "/edit", textNode(QStringLiteral("😀 ") + obj, 0, 3, { { 2, "/x" } }, {}, kFocused) },
                { "/x", textNode("x") } },
            QStringLiteral("😀 x") },
        { "a container without text gives its children's text",
            { { "/edit", textNode(obj, 0, 1, { { 0, "/list" } }, {}, kFocused) },
                { "/list", { 0, { "/i1", "/i2" }, false, 0, 0, {}, {} } }, { "/i1", textNode("one") },
                { "/i2", textNode("two") } },
            QStringLiteral("one\ntwo") },
        { "an object that cannot be found is no selection", { { "/edit", textNode(obj, 0, 1, {}, {}, kFocused) } },
            std::nullopt },
        { "white space and unknown objects are no selection",
            { { "/edit", textNode(" " + obj + "\n ", 0, 4, {}, {}, kFocused) } }, std::nullopt },
    };
    listApps({ &app });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case brings its own "/edit", still reached through the window and panel from SetUp.
        // Nodes from earlier cases stay in the table, but the reader gets to them only if the new
        // document refers to them.
        app.nodes.erase(QStringLiteral("/edit"));
        for (const auto& [path, node] : c.nodes)
            app.nodes[path] = node;
        // A fresh reader for each case, so nothing one case left in it can affect the next.
        AtspiSelectionReader reader;
        EXPECT_EQ(TestUtils::await(reader.readSelectedText()), c.expected);
    }
}

TEST_F(AtspiSelectionReaderTest, EmbeddedObjectsThatContainThemselvesEnd)
{
    const QString obj(QChar(0xFFFC));
    // "loop " takes offsets 0 to 4 and the object is at 5, linked to the node that contains it.
    // The selection from 0 to 6 covers both, so each level finds the object again.
    app.nodes[QStringLiteral("/edit")] = textNode("loop " + obj, 0, 6, { { 5, "/edit" } }, {}, kFocused);
    listApps({ &app });
    AtspiSelectionReader::Limits limits;
    // With a depth of 3 the text appears 1 + 3 = 4 times, and the object at the deepest level adds
    // nothing.
    limits.maxEmbeddedDepth = 3;
    AtspiSelectionReader reader(limits, nullptr);
    // The document, then three levels of the same object.
    EXPECT_EQ(TestUtils::await(reader.readSelectedText()), QStringLiteral("loop loop loop loop "));
}

TEST_F(AtspiSelectionReaderTest, NoAccessibilityBus)
{
    // Replaces the address from SetUp with a socket that does not exist, so connecting fails.
    // TearDown removes the variable again.
    qputenv("AT_SPI_BUS_ADDRESS", "unix:path=/nonexistent/quibly-test-bus");
    AtspiSelectionReader reader;
    EXPECT_EQ(TestUtils::await(reader.readSelectedText()), std::nullopt);
    // Without a bus the name is an empty string, while the selection is nullopt; neither call
    // throws.
    EXPECT_EQ(TestUtils::await(reader.activeApplicationName()), QString());
}

} // namespace
