#include "app/startup/HeldSecretStore.h"
#include "support/TestUtils.h"
#include "support/fakes/SecretStoreFake.h"

#include <gtest/gtest.h>

namespace {

// What one call of the store came to, once it finished.
struct Outcome {
    bool finished = false;
    std::optional<QString> value;
};

QCoro::Task<> readInto(SecretStore& store, QString key, Outcome& outcome)
{
    outcome.value = co_await store.readSecret(std::move(key));
    outcome.finished = true;
}

QCoro::Task<> writeInto(SecretStore& store, QString key, QString value, Outcome& outcome)
{
    co_await store.writeSecret(std::move(key), std::move(value));
    outcome.finished = true;
}

QCoro::Task<> deleteInto(SecretStore& store, QString key, Outcome& outcome)
{
    co_await store.deleteSecret(std::move(key));
    outcome.finished = true;
}

} // namespace

// The start holds the keyring until its first window is on screen: nothing may reach the
// keyring before, and nothing asked meanwhile may get lost.
TEST(HeldSecretStoreTest, CallsMadeBeforeTheReleaseReachTheStoreAfterIt)
{
    SecretStoreFake keyring;
    keyring.entries.insert(QStringLiteral("api"), QStringLiteral("key-1"));
    keyring.entries.insert(QStringLiteral("old"), QStringLiteral("gone"));
    HeldSecretStore held(keyring);

    Outcome read;
    Outcome written;
    Outcome deleted;
    readInto(held, QStringLiteral("api"), read);
    writeInto(held, QStringLiteral("session"), QStringLiteral("s-1"), written);
    deleteInto(held, QStringLiteral("old"), deleted);
    TestUtils::pause(50);
    EXPECT_EQ(keyring.calls, 0);
    EXPECT_FALSE(read.finished || written.finished || deleted.finished);

    held.release();
    ASSERT_TRUE(TestUtils::waitUntil([&] { return read.finished && written.finished && deleted.finished; }));
    EXPECT_EQ(read.value, QStringLiteral("key-1"));
    EXPECT_EQ(keyring.entries.value(QStringLiteral("session")), QStringLiteral("s-1"));
    EXPECT_FALSE(keyring.entries.contains(QStringLiteral("old")));
    EXPECT_EQ(keyring.calls, 3);

    // Once released it is the keyring itself, failures included; a second release changes nothing.
    held.release();
    EXPECT_EQ(TestUtils::await(held.readSecret(QStringLiteral("session"))), QStringLiteral("s-1"));
    keyring.setFailure(SecretStoreError::Kind::accessDenied);
    EXPECT_THROW(TestUtils::await(held.readSecret(QStringLiteral("api"))), SecretStoreError);
}
