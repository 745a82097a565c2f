// The ways to the user's selection besides AT-SPI, against real X clients: PRIMARY of the
// application in front, and the copy shortcut with the wait for a new CLIPBOARD owner.
#include "platform/desktop/SelectionReaderDesktop.h"
#include "platform/x11/X11SelectionConnection.h"
#include "support/GenerousLimits.h"
#include "support/SelectionHelperProcess.h"
#include "support/TestUtils.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>

#include <gtest/gtest.h>

// Xlib's macros clash with gtest and Qt: include it last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

using namespace std::chrono_literals;

namespace {

using TestUtils::pause;

// The process of the window the window manager reports active (_NET_ACTIVE_WINDOW), 0 if none.
qint64 activeWindowProcess()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 0;
    const auto cardinalProperty = [display](Window window, const char* name) -> unsigned long {
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        const Atom atom = XInternAtom(display, name, False);
        unsigned long value = 0;
        if (XGetWindowProperty(
                display, window, atom, 0, 1, False, AnyPropertyType, &type, &format, &count, &after, &data)
                == Success
            && data && count == 1 && format == 32)
            value = *reinterpret_cast<unsigned long*>(data);
        if (data)
            XFree(data);
        return value;
    };
    const unsigned long active = cardinalProperty(DefaultRootWindow(display), "_NET_ACTIVE_WINDOW");
    const unsigned long pid = active ? cardinalProperty(active, "_NET_WM_PID") : 0;
    XCloseDisplay(display);
    return static_cast<qint64>(pid);
}

// This test program's own clipboard stands in for the application that copies.
TEST(SelectionSourcesX11, ClipboardOwnerChangeThenItsText)
{
    struct Case {
        const char* name;
        std::function<void()> copy;
        int copyAfterMs;
        std::chrono::milliseconds wait;
        std::optional<QString> expected;
    };
    // A wait that is to see the copy is generous (it ends as soon as the copy shows); one that
    // is to miss it ends long before the copy is made.
    const auto generous = GenerousLimits::timeout;
    const std::vector<Case> cases = {
        { "copied text is taken", [] { QGuiApplication::clipboard()->setText(QStringLiteral("hello")); }, 70, generous,
            QStringLiteral("hello") },
        { "spaces only count as text", [] { QGuiApplication::clipboard()->setText(QStringLiteral("   ")); }, 30,
            generous, QStringLiteral("   ") },
        { "non-ASCII text arrives intact", [] { QGuiApplication::clipboard()->setText(QStringLiteral("返信 😀")); }, 30,
            generous, QStringLiteral("返信 😀") },
        { "non-text data is nothing copied",
            [] {
                auto* mime = new QMimeData;
                mime->setData(QStringLiteral("image/png"), "\x89PNG");
                QGuiApplication::clipboard()->setMimeData(mime);
            },
            30, generous, std::nullopt },
        { "a copy after the wait is too late", [] { QGuiApplication::clipboard()->setText(QStringLiteral("late")); },
            400, 200ms, std::nullopt },
        { "a copy late in the wait still counts",
            [] { QGuiApplication::clipboard()->setText(QStringLiteral("just in time")); }, 900, generous,
            QStringLiteral("just in time") },
    };
    X11SelectionConnection connection(X11SelectionConnection::OwnWrites::counted);
    ASSERT_TRUE(connection.isOpen());
    const unsigned long clipboard = connection.atom("CLIPBOARD");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const quint64 since = connection.clipboardOwnerChanges();
        QTimer::singleShot(c.copyAfterMs, [&] { c.copy(); });
        std::optional<QString> text;
        if (TestUtils::await(connection.waitForClipboardOwnerChange(since, c.wait)))
            text = TestUtils::await(connection.readText(clipboard, generous));
        EXPECT_EQ(text, c.expected);
        // The late copy lands before the next case starts.
        pause(c.copyAfterMs > c.wait.count() ? c.copyAfterMs : 0);
    }
}

// Quibly writes the clipboard itself (a reply, the content it puts back) while another
// request may be waiting for the application's copy: that write is no copy of a selection.
TEST(SelectionSourcesX11, OurOwnClipboardWriteIsNoCopy)
{
    X11SelectionConnection connection;
    const quint64 since = connection.clipboardOwnerChanges();
    QTimer::singleShot(30, [] { QGuiApplication::clipboard()->setText(QStringLiteral("Quibly's own reply")); });
    EXPECT_FALSE(TestUtils::await(connection.waitForClipboardOwnerChange(since, 400ms)));

    // The same write, from another process, is a copy.
    const quint64 before = connection.clipboardOwnerChanges();
    // Any foreign owner will do: the unencoded image starts quickly even on a busy machine.
    SelectionHelperProcess helper(QStringLiteral("another application"), QString(), QStringLiteral("clipboard-image"));
    ASSERT_TRUE(helper.waitReady());
    EXPECT_TRUE(TestUtils::await(connection.waitForClipboardOwnerChange(before, GenerousLimits::timeout)));
}

TEST(SelectionSourcesX11, ReadsAtTheSameTimeBothGetTheText)
{
    QGuiApplication::clipboard()->setText(QStringLiteral("asked twice"));
    X11SelectionConnection connection;
    const unsigned long clipboard = connection.atom("CLIPBOARD");
    auto first = connection.readText(clipboard, GenerousLimits::timeout);
    auto second = connection.readText(clipboard, GenerousLimits::timeout);
    EXPECT_EQ(TestUtils::await(std::move(first)), QStringLiteral("asked twice"));
    EXPECT_EQ(TestUtils::await(std::move(second)), QStringLiteral("asked twice"));
}

TEST(SelectionSourcesX11, ALargeSelectionArrivesWhole)
{
    QString large;
    for (int i = 0; large.size() < 3 * 1024 * 1024; ++i)
        large += QStringLiteral("line %1 of a long message\n").arg(i);
    QGuiApplication::clipboard()->setText(large);
    X11SelectionConnection connection;
    EXPECT_EQ(TestUtils::await(connection.readText(connection.atom("CLIPBOARD"), GenerousLimits::timeout)), large);
}

// Owners may send a selection in pieces (INCR), as GTK does above a few hundred kilobytes;
// Qt never does for text this size, so a bare Xlib owner plays that part.
class IncrementalOwner {
public:
    explicit IncrementalOwner(QByteArray data)
        : m_display(XOpenDisplay(nullptr))
        , m_data(std::move(data))
    {
        m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1, 1, 0, 0, 0);
        m_clipboard = XInternAtom(m_display, "CLIPBOARD", False);
        m_utf8 = XInternAtom(m_display, "UTF8_STRING", False);
        m_incr = XInternAtom(m_display, "INCR", False);
        XSetSelectionOwner(m_display, m_clipboard, m_window, CurrentTime);
        XSync(m_display, False);
        QObject::connect(&m_poll, &QTimer::timeout, [this] { serve(); });
        m_poll.start(2);
    }
    ~IncrementalOwner() { XCloseDisplay(m_display); }
    int chunksSent = 0;

private:
    void serve()
    {
        while (XPending(m_display)) {
            XEvent event;
            XNextEvent(m_display, &event);
            if (event.type == SelectionRequest) {
                const XSelectionRequestEvent& request = event.xselectionrequest;
                XSelectionEvent reply {};
                reply.type = SelectionNotify;
                reply.requestor = request.requestor;
                reply.selection = request.selection;
                reply.target = request.target;
                reply.time = request.time;
                reply.property = 0;
                if (request.target == m_utf8) {
                    m_requestor = request.requestor;
                    m_property = request.property;
                    m_offset = 0;
                    XSelectInput(m_display, m_requestor, PropertyChangeMask);
                    const long size = m_data.size();
                    XChangeProperty(m_display, m_requestor, m_property, m_incr, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&size), 1);
                    reply.property = m_property;
                }
                XSendEvent(m_display, request.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
                XFlush(m_display);
            } else if (event.type == PropertyNotify && event.xproperty.window == m_requestor
                && event.xproperty.atom == m_property && event.xproperty.state == PropertyDelete) {
                // Each deletion asks for the next piece; an empty one ends the transfer.
                const QByteArray chunk = m_data.mid(m_offset, 64 * 1024);
                m_offset += chunk.size();
                XChangeProperty(m_display, m_requestor, m_property, m_utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(chunk.constData()), static_cast<int>(chunk.size()));
                XFlush(m_display);
                if (!chunk.isEmpty())
                    ++chunksSent;
            }
        }
    }

    Display* m_display;
    QByteArray m_data;
    QTimer m_poll;
    Window m_window = 0;
    Atom m_clipboard = 0;
    Atom m_utf8 = 0;
    Atom m_incr = 0;
    Window m_requestor = 0;
    Atom m_property = 0;
    qsizetype m_offset = 0;
};

TEST(SelectionSourcesX11, AnIncrementalTransferArrivesWhole)
{
    QByteArray data;
    for (int i = 0; data.size() < 300 * 1024; ++i)
        data += "ligne " + QByteArray::number(i) + " — suite\n";
    IncrementalOwner owner(data);
    X11SelectionConnection connection;
    EXPECT_EQ(TestUtils::await(connection.readText(connection.atom("CLIPBOARD"), GenerousLimits::timeout)),
        QString::fromUtf8(data));
    EXPECT_GT(owner.chunksSent, 1);
}

TEST(SelectionSourcesX11, AWaitEndsWhenTheConnectionGoes)
{
    auto connection = std::make_unique<X11SelectionConnection>();
    // Its own timeout is twice the bound below: a wait that ignored the connection's end fails
    // the bound instead of passing by its timeout.
    auto wait
        = connection->waitForClipboardOwnerChange(connection->clipboardOwnerChanges(), 2 * GenerousLimits::timeout);
    QTimer::singleShot(50, [&] { connection.reset(); });
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(TestUtils::await(std::move(wait)));
    EXPECT_LT(timer.elapsed(), GenerousLimits::timeoutMs);
}

TEST(SelectionSourcesX11, PrimaryOfTheApplicationInFront)
{
    SelectionHelperProcess helper(
        QStringLiteral("only primary knows this"), QStringLiteral("primary knows"), QStringLiteral("primary"));
    ASSERT_TRUE(helper.waitReady());
    SelectionReaderDesktop selection(GenerousLimits::selection());
    EXPECT_EQ(TestUtils::await(selection.readSelectedText()), QStringLiteral("primary knows"));
}

// White space selected is a selection like any other: the request goes on with it.
TEST(SelectionSourcesX11, ASelectionOfSpacesOnlyIsRead)
{
    SelectionHelperProcess helper(QStringLiteral("before   after"), QStringLiteral("   "), QStringLiteral("primary"));
    ASSERT_TRUE(helper.waitReady());
    SelectionReaderDesktop selection(GenerousLimits::selection());
    EXPECT_EQ(TestUtils::await(selection.readSelectedText()), QStringLiteral("   "));
}

TEST(SelectionSourcesX11, APrimaryLeftByAnotherApplicationIsNotUsed)
{
    SelectionHelperProcess stale(
        QStringLiteral("an old selection elsewhere"), QStringLiteral("old selection"), QStringLiteral("primary"));
    ASSERT_TRUE(stale.waitReady());
    // A PRIMARY that is not the front window's is refused without being read, whatever the budget.
    SelectionReaderDesktop selection(GenerousLimits::selection());
    ASSERT_EQ(TestUtils::await(selection.readSelectedText()), QStringLiteral("old selection"));

    SelectionHelperProcess front(QStringLiteral("nothing selected in front"), QString(), QString());
    ASSERT_TRUE(front.waitReady());
    // The helper has focus before the window manager names it active: wait for the latter, which
    // is what the reader goes by.
    ASSERT_TRUE(
        TestUtils::waitUntil([&] { return activeWindowProcess() == front.processId(); }, GenerousLimits::timeoutMs));
    EXPECT_EQ(TestUtils::await(selection.readSelectedText()), std::nullopt);
}

TEST(SelectionSourcesX11, TerminalsAreReadThroughPrimaryAndGetNoKeystroke)
{
    {
        SelectionHelperProcess terminal(QStringLiteral("$ make test"), QStringLiteral("make test"),
            QStringLiteral("primary,report-keys"), QStringLiteral("xterm"));
        ASSERT_TRUE(terminal.waitReady());
        // A terminal gets no keystroke, so the copy ends at once whatever its budget.
        SelectionReaderDesktop selection(GenerousLimits::selection());
        EXPECT_EQ(TestUtils::await(selection.readSelectedText()), QStringLiteral("make test"));
        EXPECT_EQ(TestUtils::await(selection.copySelectedText()), std::nullopt);
        pause(200);
        EXPECT_FALSE(terminal.output().contains("key"));
    }
    // The same window that is no terminal does get the keystroke.
    SelectionHelperProcess editor(
        QStringLiteral("an editor"), QStringLiteral("editor"), QStringLiteral("report-keys"), QStringLiteral("editor"));
    ASSERT_TRUE(editor.waitReady());
    SelectionReaderDesktop selection(GenerousLimits::selection());
    EXPECT_EQ(TestUtils::await(selection.copySelectedText()), QStringLiteral("editor"));
    EXPECT_TRUE(editor.waitFor("key"));
}

// Like xterm, the helper refuses to copy over a CLIPBOARD ownership newer than the keystroke.
TEST(SelectionSourcesX11, CopyReachesAnApplicationThatChecksTheClipboardStamp)
{
    SelectionHelperProcess helper(
        QStringLiteral("stamped selection here"), QStringLiteral("stamped selection"), QStringLiteral("stamped-copy"));
    ASSERT_TRUE(helper.waitReady());
    QGuiApplication::clipboard()->setText(QStringLiteral("what the user had"));
    // The helper counts a claim within 2 s of the keystroke as "just before" (wide, so a busy
    // machine does not stretch the marker case below past it).
    pause(2500);
    SelectionReaderDesktop patient(GenerousLimits::selection());
    EXPECT_EQ(TestUtils::await(patient.copySelectedText()), QStringLiteral("stamped selection"));
    EXPECT_TRUE(helper.waitFor("copied"));
    EXPECT_FALSE(helper.output().contains("refused"));

    // A claim just before the keystroke (as a marker on the clipboard would be) is refused: no
    // copy comes, so the product's own budget ends the wait.
    QGuiApplication::clipboard()->setText(QStringLiteral("a marker"));
    SelectionReaderDesktop selection;
    EXPECT_EQ(TestUtils::await(selection.copySelectedText()), std::nullopt);
    EXPECT_TRUE(helper.waitFor("refused"));
}

} // namespace
