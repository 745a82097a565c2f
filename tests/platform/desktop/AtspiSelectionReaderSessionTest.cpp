#include "platform/desktop/AtspiSelectionReader.h"
#include "support/AccessibleAppFake.h"
#include "support/GenerousLimits.h"
#include "support/TestUtils.h"

#include <QCoreApplication>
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
    AtspiSelectionReader::Limits limits;
    limits.callTimeout = 3000ms;
    limits.totalTimeout = 5000ms;
    limits.walkTimeout = 5000ms;
    AtspiSelectionReader reader(limits, nullptr);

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
    AtspiSelectionReader::Limits threeNodes = GenerousLimits::atspi();
    threeNodes.maxNodes = 3;
    AtspiSelectionReader tooSmall(threeNodes, nullptr);
    EXPECT_EQ(TestUtils::await(tooSmall.readSelectedText()), std::nullopt);
    AtspiSelectionReader::Limits enoughNodes = GenerousLimits::atspi();
    enoughNodes.maxNodes = 4;
    AtspiSelectionReader enough(enoughNodes, nullptr);
    EXPECT_EQ(TestUtils::await(enough.readSelectedText()), QStringLiteral("world"));
}

// A large application's tree (LibreOffice's window: over a thousand objects) costs a round
// trip per object: the walk ends at its time budget, measured on the reader's clock (here one
// that moves a millisecond per call the application receives), and the read gives nothing so
// that PRIMARY is asked in time.
TEST_F(AtspiSelectionReaderTest, TheWalkStopsAtItsTimeBudget)
{
    QStringList tools;
    for (int i = 0; i < 300; ++i) {
        tools << QStringLiteral("/tool%1").arg(i);
        app.nodes[tools.constLast()] = {};
    }
    app.nodes[QStringLiteral("/toolbar")] = { 0, tools, false, 0, 0, {}, {} };
    app.nodes[QStringLiteral("/win")].children = QStringList { QStringLiteral("/toolbar"), QStringLiteral("/panel") };
    std::chrono::milliseconds clock { 0 };
    app.onCall = [&clock](const QDBusMessage&) { clock += 1ms; };
    listApps({ &app });
    struct Case {
        const char* name;
        std::chrono::milliseconds walkTimeout;
        std::optional<QString> expected;
    };
    const std::vector<Case> cases = {
        { "a budget of 40 calls ends among the tools", 40ms, std::nullopt },
        { "a budget for the whole tree reaches the text field", 1h, QStringLiteral("world") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app.callsOf.clear();
        AtspiSelectionReader::Limits limits = GenerousLimits::atspi();
        limits.walkTimeout = c.walkTimeout;
        limits.clock = [&clock] { return std::chrono::nanoseconds(clock); };
        AtspiSelectionReader reader(limits, nullptr);
        EXPECT_EQ(TestUtils::await(reader.readSelectedText()), c.expected);
        if (!c.expected) {
            EXPECT_LE(app.callsOf[QStringLiteral("GetState")], 25);
        }
    }
}

// LibreOffice Writer marks every paragraph a selection covers SELECTED, and each holds its own
// part of it; the focused object is the paragraph with the cursor, or after "select all" a pane
// without text around the document. Its search answers on both: no walk of its tree. The
// document lists only the paragraphs on screen: a selection that reaches the first or last of
// them may go on beyond, and is left to PRIMARY.
TEST_F(AtspiSelectionReaderTest, ADocumentsSelectedParagraphsAreReadTogether)
{
    struct Case {
        const char* name;
        uint paneState;
        uint secondState;
        uint thirdState;
        std::pair<int, int> thirdSelection;
        bool lastShownSelected;
        std::optional<QString> expected;
    };
    const std::vector<Case> cases = {
        { "the focused paragraph holds only the end of the selection", 0, kSelected, kSelected | kFocused, { 0, 23 },
            false, QStringLiteral("the meeting on Thursday\nmoves to Friday at ten.") },
        { "the focused pane has no text", kFocused, kSelected, kSelected, { 0, 23 }, false,
            QStringLiteral("the meeting on Thursday\nmoves to Friday at ten.") },
        { "a selection inside the focused paragraph", 0, 0, kSelected | kFocused, { 0, 5 }, false,
            QStringLiteral("moves") },
        { "nothing selected in the focused pane", kFocused, 0, 0, { 0, 0 }, false, std::nullopt },
        { "a selection down to the last paragraph shown", kFocused, kSelected, kSelected, { 0, 30 }, true,
            std::nullopt },
    };
    QStringList tools;
    for (int i = 0; i < 300; ++i) {
        tools << QStringLiteral("/tool%1").arg(i);
        app.nodes[tools.constLast()] = {};
    }
    app.nodes[QStringLiteral("/toolbar")] = { 0, tools, false, 0, 0, {}, {} };
    app.nodes[QStringLiteral("/win")].children = QStringList { QStringLiteral("/toolbar"), QStringLiteral("/pane") };
    app.nodes[QStringLiteral("/doc")] = { 0, { "/p1", "/p2", "/p3", "/p4" }, false, 0, 0, {}, {} };
    app.nodes[QStringLiteral("/p1")] = textNode("Earlier message");
    app.searchable = true;
    listApps({ &app });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app.nodes[QStringLiteral("/pane")] = { c.paneState, { QStringLiteral("/doc") }, false, 0, 0, {}, {} };
        const bool secondSelected = c.secondState & kSelected;
        app.nodes[QStringLiteral("/p2")] = textNode("Hello team, the meeting on Thursday", secondSelected ? 12 : 0,
            secondSelected ? 35 : 0, {}, {}, c.secondState);
        app.nodes[QStringLiteral("/p3")] = textNode(
            "moves to Friday at ten. Thanks", c.thirdSelection.first, c.thirdSelection.second, {}, {}, c.thirdState);
        app.nodes[QStringLiteral("/p4")]
            = c.lastShownSelected ? textNode("Later message", 0, 13, {}, {}, kSelected) : textNode("Later message");
        app.callsOf.clear();
        AtspiSelectionReader reader(GenerousLimits::atspi(), nullptr);
        EXPECT_EQ(TestUtils::await(reader.readSelectedText()), c.expected);
        if (c.thirdState & kSelected) {
            // The application root is asked for its windows, the document for the paragraphs
            // it shows, and nothing is walked.
            EXPECT_LE(app.callsOf[QStringLiteral("GetChildren")], 2);
        }
    }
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
        { "white space is a selection like any other, handed on as it is",
            { { "/edit", textNode(" \t\n ", 0, 4, {}, {}, kFocused) } }, QStringLiteral(" \t\n ") },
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

// Applications that search their own tree (Collection) are asked once instead of walked: a
// browser's tree costs a round trip per object. A focused object without text (a stale focus)
// still leaves the walk to find the text field.
TEST_F(AtspiSelectionReaderTest, ApplicationsThatSearchAreNotWalked)
{
    struct Case {
        const char* name;
        uint panelState;
        bool walked;
    };
    const std::vector<Case> cases = {
        { "the search finds the text field", 0, false },
        { "the search finds a focused container first", kFocused, true },
    };
    listApps({ &app });
    app.searchable = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app.nodes[QStringLiteral("/panel")].state = c.panelState;
        app.callsOf.clear();
        AtspiSelectionReader reader(GenerousLimits::atspi(), nullptr);
        EXPECT_EQ(TestUtils::await(reader.readSelectedText()), QStringLiteral("world"));
        // One search for the focused object; a container is searched for selected paragraphs too.
        EXPECT_EQ(app.callsOf[QStringLiteral("GetMatches")], c.walked ? 2 : 1);
        // The application root is asked for its windows either way.
        EXPECT_EQ(app.callsOf[QStringLiteral("GetChildren")] > 1, c.walked);
    }
}

// Chromium marks none of its windows ACTIVE on some window managers; the window system's
// active window (its process and title) then picks the application's window, and never a
// hidden one beside it.
TEST_F(AtspiSelectionReaderTest, WithoutAnActiveWindowTheWindowSystemsChoiceIsRead)
{
    const long ownPid = QCoreApplication::applicationPid();
    struct Case {
        const char* name;
        std::optional<AtspiSelectionReader::WindowHint> hint;
        bool hiddenWindow;
        std::optional<QString> expected;
    };
    const std::vector<Case> cases = {
        { "the window with the active window's title", AtspiSelectionReader::WindowHint { ownPid, "Mail - Browser" },
            true, QStringLiteral("world") },
        { "the only window of the active window's process", AtspiSelectionReader::WindowHint { ownPid, "Other" }, false,
            QStringLiteral("world") },
        { "no window with that title", AtspiSelectionReader::WindowHint { ownPid, "Other" }, true, std::nullopt },
        { "another process", AtspiSelectionReader::WindowHint { ownPid + 100000, "Mail - Browser" }, true,
            std::nullopt },
        { "no window system", std::nullopt, false, std::nullopt },
    };
    listApps({ &app });
    app.nodes[QStringLiteral("/win")].state = 0;
    app.names[QStringLiteral("/win")] = QStringLiteral("Mail - Browser");
    // Listed first, with a selection of its own: a reader that took any window would read it.
    app.nodes[QStringLiteral("/hidden")] = { 0, { QStringLiteral("/hidden-doc") }, false, 0, 0, {}, {} };
    app.nodes[QStringLiteral("/hidden-doc")] = textNode(QStringLiteral("hidden text"), 0, 6, {}, {}, kFocused);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app.nodes[root].children = c.hiddenWindow ? QStringList { QStringLiteral("/hidden"), QStringLiteral("/win") }
                                                  : QStringList { QStringLiteral("/win") };
        AtspiSelectionReader reader(GenerousLimits::atspi(), nullptr);
        if (c.hint)
            reader.setActiveWindowHint([hint = *c.hint] { return hint; });
        EXPECT_EQ(TestUtils::await(reader.readSelectedText()), c.expected);
    }
}

// The objects of a selection are asked for at once; their answers may come in any order and
// the text keeps the page's.
TEST_F(AtspiSelectionReaderTest, ObjectsAnsweringOutOfOrderKeepThePagesOrder)
{
    const QString obj(QChar(0xFFFC));
    app.nodes[QStringLiteral("/edit")]
        = textNode(obj + obj + " and " + obj, 0, 8, { { 0, "/p1" }, { 1, "/list" }, { 7, "/p3" } }, {}, kFocused);
    app.nodes[QStringLiteral("/p1")] = textNode("First paragraph", 6, 15);
    app.nodes[QStringLiteral("/list")] = { 0, { "/i1", "/i2" }, false, 0, 0, {}, {} };
    app.nodes[QStringLiteral("/i1")] = textNode("one");
    app.nodes[QStringLiteral("/i2")] = textNode("two");
    app.nodes[QStringLiteral("/p3")] = textNode("Third part", 0, 5);
    // The first paragraph and the first list item answer last.
    app.delaysMs[QStringLiteral("/p1")] = 40;
    app.delaysMs[QStringLiteral("/i1")] = 20;
    listApps({ &app });
    AtspiSelectionReader reader(GenerousLimits::atspi(), nullptr);
    EXPECT_EQ(TestUtils::await(reader.readSelectedText()), QStringLiteral("paragraph\none\ntwo and Third"));
}

TEST_F(AtspiSelectionReaderTest, NoAccessibilityBus)
{
    qputenv("AT_SPI_BUS_ADDRESS", "unix:path=/nonexistent/quibly-test-bus");
    AtspiSelectionReader reader;
    EXPECT_EQ(TestUtils::await(reader.readSelectedText()), std::nullopt);
    EXPECT_EQ(TestUtils::await(reader.activeApplicationName()), QString());
}

} // namespace
