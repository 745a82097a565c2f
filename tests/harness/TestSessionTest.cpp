// The private session the desktop tests run in (tests/support/session): whatever started
// ctest, they reach only a bus, keyring and folders of their own.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>

#include <gtest/gtest.h>

namespace {

bool isInside(const QString& path, const QString& folder)
{
    return !folder.isEmpty() && QDir::cleanPath(path).startsWith(QDir::cleanPath(folder) + QLatin1Char('/'));
}

TEST(TestSession, TheBusAndTheFoldersArePrivate)
{
    const QString home = qEnvironmentVariable("QUIBLY_SESSION_HOME");
    ASSERT_FALSE(home.isEmpty()) << "not started through the session launcher";
    EXPECT_EQ(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), qEnvironmentVariable("QUIBLY_TEST_SESSION"));
    // The keyring daemon's socket and keyrings, and the accessibility bus's socket, live here.
    for (const char* name : { "XDG_RUNTIME_DIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME" }) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(isInside(qEnvironmentVariable(name), home)) << qEnvironmentVariable(name).toStdString();
    }
    EXPECT_TRUE(QDir(qEnvironmentVariable("XDG_RUNTIME_DIR")).exists(QStringLiteral("keyring")));

    const QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.isConnected());
    EXPECT_TRUE(bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value());
    EXPECT_TRUE(bus.interface()->isServiceRegistered(QStringLiteral("org.a11y.Bus")).value());
    EXPECT_FALSE(qEnvironmentVariable("DISPLAY").isEmpty());
}

} // namespace
