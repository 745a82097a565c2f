// The active window's title picks a browser's window on the accessibility bus when none is
// marked active: a title read in the wrong encoding (Japanese page titles) would match none.
#include "platform/x11/X11Support.h"

#include <gtest/gtest.h>

// Xlib's macros clash with gtest: include it last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

TEST(WindowTitleX11, ReadsTheUtf8TitleElseTheLegacyName)
{
    const X11Support::DisplayPtr display = X11Support::openDisplay();
    ASSERT_TRUE(display) << "needs an X display";
    Display* x = display.get();
    const Atom utf8 = XInternAtom(x, "UTF8_STRING", False);
    const Atom netName = XInternAtom(x, "_NET_WM_NAME", False);

    struct Case {
        const char* name;
        QByteArray netWmName; // empty: not set
        QByteArray wmName; // Latin-1; empty: not set
        QString expected;
    };
    const std::vector<Case> cases = {
        { "_NET_WM_NAME in UTF-8 wins", QString::fromUtf8("会議の件 – Chromium").toUtf8(), "legacy",
            QString::fromUtf8("会議の件 – Chromium") },
        { "WM_NAME alone", {}, "Mail - Firefox", QStringLiteral("Mail - Firefox") },
        { "no title", {}, {}, QString() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Window window = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 10, 10, 0, 0, 0);
        if (!c.netWmName.isEmpty()) {
            XChangeProperty(x, window, netName, utf8, 8, PropModeReplace,
                reinterpret_cast<const unsigned char*>(c.netWmName.constData()), static_cast<int>(c.netWmName.size()));
        }
        if (!c.wmName.isEmpty())
            XStoreName(x, window, c.wmName.constData());
        XSync(x, False);
        EXPECT_EQ(X11Support::windowTitle(x, window), c.expected);
        XDestroyWindow(x, window);
    }
    EXPECT_EQ(X11Support::windowTitle(x, 0), QString());
}

} // namespace
