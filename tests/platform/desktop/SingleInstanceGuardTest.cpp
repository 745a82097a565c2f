/*
 * Checks how guards that share one socket path agree on which of them owns it. A test builds
 * guards on a path in a temporary folder, awaits claim() and compares the role: the first becomes
 * primary, and a later one becomes secondary while making the first emit raiseRequested. Other
 * cases vary what is found at the path, such as a leftover file or an owner that has gone. The
 * last test checks how the default name follows from the environment.
 */
#include "platform/desktop/SingleInstanceGuard.h"

#include "support/TestUtils.h"

#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using Role = SingleInstanceGuard::Role;

class SingleInstanceGuardTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString name() const { return dir.filePath(QStringLiteral("quibly-test.sock")); }
};

// What a crashed instance leaves behind: a socket file nobody listens on.
void leaveStaleSocket(const QString& path)
{
    // bind() creates the file and close() does not remove it, so the path stays behind with no
    // listener.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = path.toUtf8();
    std::memcpy(address.sun_path, encoded.constData(), static_cast<size_t>(encoded.size()) + 1);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::close(fd);
}

} // namespace

TEST_F(SingleInstanceGuardTest, SecondInstanceRaisesTheFirstAndIsToldToExit)
{
    SingleInstanceGuard first(name());
    // Attached before the claim so that no early signal is missed.
    QSignalSpy raised(&first, &SingleInstanceGuard::raiseRequested);
    EXPECT_EQ(TestUtils::await(first.claim()), Role::primary);
    EXPECT_EQ(raised.count(), 0);

    SingleInstanceGuard second(name());
    EXPECT_EQ(TestUtils::await(second.claim()), Role::secondary);
    EXPECT_TRUE(TestUtils::waitUntil([&] { return raised.count() == 1; }));

    SingleInstanceGuard third(name());
    EXPECT_EQ(TestUtils::await(third.claim()), Role::secondary);
    EXPECT_TRUE(TestUtils::waitUntil([&] { return raised.count() == 2; }));
}

TEST_F(SingleInstanceGuardTest, AStaleSocketFromACrashedInstanceIsReplaced)
{
    leaveStaleSocket(name());
    ASSERT_TRUE(QFileInfo::exists(name()));

    SingleInstanceGuard guard(name());
    EXPECT_EQ(TestUtils::await(guard.claim()), Role::primary);
    // A secondary role here shows that the first guard really answers on the replaced socket.
    SingleInstanceGuard next(name());
    EXPECT_EQ(TestUtils::await(next.claim()), Role::secondary);
}

TEST_F(SingleInstanceGuardTest, TheNextLaunchAfterTheFirstQuitIsPrimary)
{
    {
        // The inner scope destroys this guard before the next one claims the same path.
        SingleInstanceGuard first(name());
        ASSERT_EQ(TestUtils::await(first.claim()), Role::primary);
    }
    SingleInstanceGuard again(name());
    EXPECT_EQ(TestUtils::await(again.claim()), Role::primary);
}

TEST_F(SingleInstanceGuardTest, StrangersAreHungUpOnWithoutARaise)
{
    SingleInstanceGuard guard(name());
    QSignalSpy raised(&guard, &SingleInstanceGuard::raiseRequested);
    ASSERT_EQ(TestUtils::await(guard.claim()), Role::primary);

    QLocalSocket stranger;
    stranger.connectToServer(name());
    ASSERT_TRUE(stranger.waitForConnected(2000));
    stranger.write("hello\n");
    // Waiting for the hang-up first gives a wrong raise time to show in the count below.
    EXPECT_TRUE(TestUtils::waitUntil([&] { return stranger.state() == QLocalSocket::UnconnectedState; }));
    EXPECT_EQ(raised.count(), 0);
}

TEST(SingleInstanceGuardNameTest, OnePerUserAndDisplay)
{
    const QByteArray savedDisplay = qgetenv("DISPLAY");
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    QTemporaryDir runtime;

    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    qputenv("DISPLAY", ":0");
    const QString zero = SingleInstanceGuard::defaultServerName();
    qputenv("DISPLAY", "localhost:10.0");
    const QString forwarded = SingleInstanceGuard::defaultServerName();
    // The colon becomes an underscore while digits and dots stay, so :0 gives _0 and
    // localhost:10.0 gives localhost_10.0.
    EXPECT_EQ(zero, runtime.path() + QStringLiteral("/quibly-_0.sock"));
    EXPECT_EQ(forwarded, runtime.path() + QStringLiteral("/quibly-localhost_10.0.sock"));

    qunsetenv("XDG_RUNTIME_DIR"); // no per-user folder: the user id goes into the name
    qputenv("DISPLAY", ":0");
    // For user id 1000 this is quibly-1000-_0, a bare name with neither folder nor .sock ending.
    EXPECT_EQ(SingleInstanceGuard::defaultServerName(), QStringLiteral("quibly-%1-_0").arg(getuid()));

    qputenv("DISPLAY", savedDisplay);
    qputenv("XDG_RUNTIME_DIR", savedRuntime);
}
