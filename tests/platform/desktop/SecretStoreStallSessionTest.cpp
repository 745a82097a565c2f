#include "platform/desktop/SecretStoreKeychain.h"

#include "support/TestUtils.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>

#include <gtest/gtest.h>

// A Secret Service that takes every call and never answers, as a keyring waiting on an unlock
// prompt does. It lives on a private bus of this test executable: libsecret keeps the first
// bus it connects to, so nothing in this process may touch the keyring before.

using namespace std::chrono_literals;

namespace {

class StalledSecretService final : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage&, const QDBusConnection&) override
    {
        ++calls;
        return true; // taken, and never answered
    }
    int calls = 0;
};

QCoro::Task<std::optional<SecretStoreError::Kind>> kindOfFailure(QCoro::Task<std::optional<QString>> task)
{
    try {
        co_await std::move(task);
    } catch (const SecretStoreError& error) {
        co_return error.kind();
    }
    co_return std::nullopt;
}

class SecretStoreStallTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_daemon.start(QStringLiteral("dbus-daemon"),
            { QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1") });
        ASSERT_TRUE(m_daemon.waitForReadyRead(10000));
        const QString address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        ASSERT_FALSE(address.isEmpty());
        m_bus = QDBusConnection::connectToBus(address, QStringLiteral("stalled-secrets"));
        ASSERT_TRUE(m_bus.isConnected());
        ASSERT_TRUE(m_bus.registerVirtualObject(QStringLiteral("/"), &m_service, QDBusConnection::SubPath));
        ASSERT_TRUE(m_bus.registerService(QStringLiteral("org.freedesktop.secrets")));
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    }

    void TearDown() override
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("stalled-secrets"));
        m_daemon.kill();
        m_daemon.waitForFinished();
    }

    QProcess m_daemon;
    QDBusConnection m_bus { QString() };
    StalledSecretService m_service;
};

} // namespace

TEST_F(SecretStoreStallTest, AStalledKeyringTimesOutInsteadOfHanging)
{
    // The keyring never answers, so any timeout ends the read; this one leaves a busy machine
    // the time to deliver the request first.
    SecretStoreKeychain store(QStringLiteral("Quibly"), 2000ms);
    EXPECT_EQ(TestUtils::await(kindOfFailure(store.readSecret(QStringLiteral("gemini-api-key")))),
        SecretStoreError::Kind::timedOut);
    EXPECT_GT(m_service.calls, 0); // the request did reach the keyring, which kept it
}
