#include "platform/desktop/AtspiSelectionReader.h"
#include "support/AccessibleAppFake.h"
#include "support/GenerousLimits.h"
#include "support/TestUtils.h"

#include <QDBusMetaType>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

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

        app.nodes[root] = { 0, { QStringLiteral("/win") }, false, 0, 0, {}, {} };
        app.nodes[QStringLiteral("/win")] = { kActive, { QStringLiteral("/panel") }, false, 0, 0, {}, {} };
        // A stale focus on a container (as Qt leaves them) must not end the search.
        app.nodes[QStringLiteral("/panel")]
            = { kFocused, { QStringLiteral("/label"), QStringLiteral("/edit") }, false, 0, 0, {}, {} };
        app.nodes[QStringLiteral("/label")] = { 0, {}, true, 0, 0, QStringLiteral("label"), {} };
        app.nodes[QStringLiteral("/edit")] = { kFocused, {}, true, 6, 11, QStringLiteral("Hello world!"), {} };
    }
    void TearDown() override { qunsetenv("AT_SPI_BUS_ADDRESS"); }

    void listApps(std::initializer_list<AccessibleAppFake*> apps)
    {
        auto& refs = registry.foreignChildren[QStringLiteral("/org/a11y/atspi/accessible/root")];
        for (AccessibleAppFake* a : apps)
            refs << RefOut { a->service(), QDBusObjectPath(root) };
    }

    const QString root = QStringLiteral("/org/a11y/atspi/accessible/root");
    AccessibleAppFake registry { QStringLiteral("fake-registry"), false };
    AccessibleAppFake app { QStringLiteral("fake-app"), false };
};

TEST_F(AtspiSelectionReaderTest, ReadsTheFocusedTextObjectsSelection)
{
    listApps({ &app });
    AtspiSelectionReader reader(GenerousLimits::atspi(), nullptr);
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
    AccessibleAppFake hung(QStringLiteral("fake-hung-app"), true);
    AccessibleAppFake hung2(QStringLiteral("fake-hung-app-2"), true);
    listApps({ &hung, &hung2, &app });
    // Asked one after the other, the two hung applications would use up the whole budget; asked
    // together they cost one call's timeout, and the rest (seconds) is left for the walk of
    // the application that answers, however busy the machine.
    AtspiSelectionReader reader({ 3000ms, 5000ms, 4000, 64, 512 }, nullptr);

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
    AtspiSelectionReader::Limits enoughNodes = GenerousLimits::atspi();
    enoughNodes.maxNodes = 4;
    AtspiSelectionReader enough(enoughNodes, nullptr);
    EXPECT_EQ(TestUtils::await(enough.readSelectedText()), QStringLiteral("world"));
}

// Web pages (Chromium, Firefox) show paragraphs and links as embedded objects: the selection
// of the document is one U+FFFC per object it crosses.
TEST_F(AtspiSelectionReaderTest, EmbeddedObjectsAreExpandedToTheTextTheUserSees)
{
    const QString obj(QChar(0xFFFC));
    struct Case {
        const char* name;
        std::map<QString, AccessibleNodeFake> nodes; // "/edit" is the focused document
        std::optional<QString> expected;
    };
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
        app.nodes.erase(QStringLiteral("/edit"));
        for (const auto& [path, node] : c.nodes)
            app.nodes[path] = node;
        AtspiSelectionReader reader(GenerousLimits::atspi(), nullptr);
        EXPECT_EQ(TestUtils::await(reader.readSelectedText()), c.expected);
    }
}

TEST_F(AtspiSelectionReaderTest, EmbeddedObjectsThatContainThemselvesEnd)
{
    const QString obj(QChar(0xFFFC));
    app.nodes[QStringLiteral("/edit")] = textNode("loop " + obj, 0, 6, { { 5, "/edit" } }, {}, kFocused);
    listApps({ &app });
    AtspiSelectionReader::Limits limits = GenerousLimits::atspi();
    limits.maxEmbeddedDepth = 3;
    AtspiSelectionReader reader(limits, nullptr);
    // The document, then three levels of the same object.
    EXPECT_EQ(TestUtils::await(reader.readSelectedText()), QStringLiteral("loop loop loop loop "));
}

TEST_F(AtspiSelectionReaderTest, NoAccessibilityBus)
{
    qputenv("AT_SPI_BUS_ADDRESS", "unix:path=/nonexistent/quibly-test-bus");
    AtspiSelectionReader reader;
    EXPECT_EQ(TestUtils::await(reader.readSelectedText()), std::nullopt);
    EXPECT_EQ(TestUtils::await(reader.activeApplicationName()), QString());
}

} // namespace
