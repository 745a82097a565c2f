#include "platform/desktop/SecretStoreKeychain.h"

#include "support/PrivateBus.h"
#include "support/TestUtils.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>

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
        const QString address = m_private.address();
        ASSERT_FALSE(address.isEmpty());
        m_bus = m_private.connect(QStringLiteral("stalled-secrets"));
        ASSERT_TRUE(m_bus.isConnected());
        ASSERT_TRUE(m_bus.registerVirtualObject(QStringLiteral("/"), &m_service, QDBusConnection::SubPath));
        ASSERT_TRUE(m_bus.registerService(QStringLiteral("org.freedesktop.secrets")));
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    }

    // Declared first so that it outlives the connection it is registered on.
    StalledSecretService m_service;
    PrivateBus m_private;
    QDBusConnection m_bus { QString() };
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
