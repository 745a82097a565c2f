// A web page's selection served by an application registered with the real AT-SPI registry
// on the session's accessibility bus (it runs with the X11 tests so that no helper window of
// theirs is active meanwhile).
#include "platform/desktop/AtspiSelectionReader.h"
#include "support/AccessibleAppFake.h"
#include "support/GenerousLimits.h"
#include "support/TestUtils.h"

#include <QCoro/QCoroDBusPendingCall>
#include <QDBusPendingCall>
#include <QDBusReply>

#include <gtest/gtest.h>

namespace {

// The environment variable wins; otherwise the session bus is asked, blocking for at most 3000 ms.
// A failed call gives an empty string, which the test asserts against.
QString accessibilityBusAddress()
{
    const QString fromEnv = qEnvironmentVariable("AT_SPI_BUS_ADDRESS");
    if (!fromEnv.isEmpty())
        return fromEnv;
    auto call = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    const QDBusReply<QString> reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
    return reply.isValid() ? reply.value() : QString();
}

TEST(AtspiRegistryX11, AWebPageSelectionAcrossParagraphsArrivesAsItsText)
{
    // Qt D-Bus can only marshal custom types that are registered, so this comes before the first
    // message that carries a `RefOut`.
    qDBusRegisterMetaType<RefOut>();
    qDBusRegisterMetaType<QList<RefOut>>();
    qDBusRegisterMetaType<QList<uint>>();
    const QString address = accessibilityBusAddress();
    ASSERT_FALSE(address.isEmpty()) << "no accessibility bus in this session";

    const QString root = QStringLiteral("/org/a11y/atspi/accessible/root");
    const QString obj(QChar(0xFFFC));
    AccessibleAppFake page(QStringLiteral("fake-web-page"), false, address);
    ASSERT_TRUE(page.bus().isConnected());
    page.nodes[root] = { 0, { QStringLiteral("/frame") }, false, 0, 0, {}, {} };
    page.nodes[QStringLiteral("/frame")] = { kActive, { QStringLiteral("/doc") }, false, 0, 0, {}, {} };
    // The document's own text is just two U+FFFC characters, both selected (0 to 2). Offset 0
    // links to `/p1` and offset 1 to `/p2`, so the words must come from the paragraphs.
    page.nodes[QStringLiteral("/doc")]
        = textNode(obj + obj, 0, 2, { { 0, QStringLiteral("/p1") }, { 1, QStringLiteral("/p2") } },
            { QStringLiteral("/p1"), QStringLiteral("/p2") }, kFocused);
    // "Dear team, " takes 11 characters, so 11 to 22 selects "the meeting"; in the next paragraph
    // 0 to 16 selects "moves to Friday."
    page.nodes[QStringLiteral("/p1")] = textNode(QStringLiteral("Dear team, the meeting"), 11, 22);
    page.nodes[QStringLiteral("/p2")] = textNode(QStringLiteral("moves to Friday. Thanks"), 0, 16);

    // How an application joins the registry: it embeds its root in the registry's socket.
    auto embed = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.atspi.Registry"), root,
        QStringLiteral("org.a11y.atspi.Socket"), QStringLiteral("Embed"));
    // The reference pairs the page's bus name with its root path, and the call goes out on the
    // page's own connection.
    embed << QVariant::fromValue(RefOut { page.service(), QDBusObjectPath(root) });
    // The connection and message are parameters taken by value, so the coroutine frame keeps them
    // alive across the `co_await`.
    const QDBusMessage embedded
        = TestUtils::await([](QDBusConnection bus, QDBusMessage message) -> QCoro::Task<QDBusMessage> {
              co_return co_await bus.asyncCall(message, GenerousLimits::timeoutMs);
          }(page.bus(), embed));
    ASSERT_EQ(embedded.type(), QDBusMessage::ReplyMessage) << embedded.errorMessage().toStdString();

    AtspiSelectionReader reader(GenerousLimits::atspi(), nullptr);
    std::optional<QString> text;
    // Reading is repeated until some text arrives. The result of the wait is ignored because a
    // timeout leaves `text` empty and fails the comparison below.
    TestUtils::waitUntil(
        [&] {
            text = TestUtils::await(reader.readSelectedText());
            return text.has_value();
        },
        GenerousLimits::timeoutMs);
    // Each paragraph gives only its selected part, and a newline joins the two.
    EXPECT_EQ(text, QStringLiteral("the meeting\nmoves to Friday."));
}

} // namespace
