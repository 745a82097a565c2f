#include "platform/x11/CompositorStatusX11.h"
#include "platform/CompositorStatus.h"
#include "support/GenerousLimits.h"
#include "support/TestUtils.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <memory>

// Xlib's macros clash with gtest: include it last.
#include <X11/Xlib.h>

namespace {

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

// Stands in for a compositing manager: owns _NET_WM_CM_S<screen> through a connection of its
// own, as xcompmgr or picom would, until released.
class CompositingManagerFake {
public:
    CompositingManagerFake()
        : m_display(XOpenDisplay(nullptr))
    {
        if (!m_display)
            return;
        Display* display = m_display.get();
        const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(display));
        m_selection = XInternAtom(display, name.constData(), False);
        m_window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    }

    bool claim()
    {
        XSetSelectionOwner(m_display.get(), m_selection, m_window, CurrentTime);
        XSync(m_display.get(), False);
        return XGetSelectionOwner(m_display.get(), m_selection) == m_window;
    }

    void release()
    {
        XSetSelectionOwner(m_display.get(), m_selection, None, CurrentTime);
        XSync(m_display.get(), False);
    }

    // A compositor that crashes or quits loses the selection with its connection.
    void quit() { m_display.reset(); }

    bool isOpen() const { return m_display != nullptr; }

private:
    std::unique_ptr<Display, DisplayCloser> m_display;
    Atom m_selection = None;
    Window m_window = None;
};

TEST(CompositorStatusX11, FollowsTheOwnerOfTheCompositingSelection)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    const std::unique_ptr<CompositorStatus> status = CompositorStatus::createForPlatform();
    ASSERT_NE(dynamic_cast<CompositorStatusX11*>(status.get()), nullptr);
    // The test session runs openbox, which composites nothing.
    EXPECT_FALSE(status->isCompositing());

    CompositingManagerFake compositor;
    ASSERT_TRUE(compositor.isOpen());
    ASSERT_TRUE(compositor.claim());
    EXPECT_TRUE(status->isCompositing());
    compositor.release();
    EXPECT_FALSE(status->isCompositing());

    ASSERT_TRUE(compositor.claim());
    EXPECT_TRUE(status->isCompositing());
    compositor.quit();
    // The server drops the selection when it notices the closed connection.
    EXPECT_TRUE(TestUtils::waitUntil([&] { return !status->isCompositing(); }, GenerousLimits::timeoutMs));
}

} // namespace
