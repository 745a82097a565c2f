// Password reset tokens in the account store: one use, one hour, only a hash kept; using one
// sets the password and ends every session of the account.
#include "support/server/PgTestSupport.h"

#include "cloud/local/AccountManager.h"
#include "cloud/local/PasswordHasher.h"
#include "server/store/PgAccountStore.h"
#include "support/TestUtils.h"

#include <QCryptographicHash>
#include <QTimeZone>

using namespace cloud;
using namespace cloud::local;
using PgTestSupport::codeOf;

namespace {

// The account store and the account manager share one connection and one clock, m_now, which the
// tests move by hand to age a link. SetUp signs up one account; a test gets a token from
// createPasswordReset, may look it up with passwordResetAddress, and spends it with
// consumePasswordReset, which takes a finished password hash and returns the uid. The effect is
// judged from outside, through signIn and sessionUid. A refused token gives an empty optional from
// the lookup and invalidArgument from the use.
class PgPasswordResetTest : public PgTestSupport::PgTest {
protected:
    void SetUp() override
    {
        PgTest::SetUp();
        // The base SetUp's skip does not stop this function, so it has to leave by itself.
        if (IsSkipped())
            return;
        m_store = std::make_unique<server::PgAccountStore>(*m_connection, [this] { return m_now; });
        m_accounts
            = std::make_unique<AccountManager>(*m_store, PasswordHasher::Cost::minimal, [this] { return m_now; });
        m_ann = TestUtils::await(m_accounts->createAccount("Ann@example.com", "old-secret")).uid;
    }

    // The store is handed a hash, never the password, so the tests hash it themselves, at the same
    // minimal cost as the manager.
    QByteArray hashOf(const QString& password)
    {
        return TestUtils::await(PasswordHasher(PasswordHasher::Cost::minimal).hash(password));
    }

    QString annKey() const { return AccountManager::emailKey("ann@example.com"); }

    QDateTime m_now = QDateTime::fromMSecsSinceEpoch(1765432109876, QTimeZone::utc());
    // Declared before m_accounts, which is built on it: members are destroyed in reverse order, so
    // the manager goes first.
    std::unique_ptr<server::PgAccountStore> m_store;
    std::unique_ptr<AccountManager> m_accounts;
    QString m_ann;
};

TEST_F(PgPasswordResetTest, aTokenSetsTheNewPasswordOnceAndEndsTheAccountsSessions)
{
    // Both sessions are opened before the reset, so that afterwards Ann's must be gone while Bob's
    // still answers.
    const QString annSession = m_accounts->openSession(m_ann);
    const QString bob = TestUtils::await(m_accounts->createAccount("bob@example.com", "bob-secret")).uid;
    const QString bobSession = m_accounts->openSession(bob);

    const std::optional<QString> token = m_store->createPasswordReset(annKey());
    ASSERT_TRUE(token.has_value());
    // Looking the link up (as its page does, every time it is opened) spends nothing and names
    // the address as the account keeps it.
    for (int visit = 0; visit < 2; ++visit)
        EXPECT_EQ(m_store->passwordResetAddress(*token), QStringLiteral("Ann@example.com"));
    EXPECT_EQ(m_store->consumePasswordReset(*token, hashOf("new-secret")), m_ann);
    EXPECT_FALSE(m_store->passwordResetAddress(*token).has_value());

    EXPECT_EQ(TestUtils::await(m_accounts->signIn("ann@example.com", "new-secret")).uid, m_ann);
    EXPECT_EQ(codeOf([&] { TestUtils::await(m_accounts->signIn("ann@example.com", "old-secret")); }),
        CloudError::wrongPassword);
    EXPECT_FALSE(m_store->sessionUid(annSession).has_value());
    EXPECT_EQ(m_store->sessionUid(bobSession), bob);

    // The link used a second time changes nothing.
    EXPECT_EQ(
        codeOf([&] { m_store->consumePasswordReset(*token, hashOf("third-secret")); }), CloudError::invalidArgument);
    // Signing in with "new-secret" again shows that the refused second use did not set
    // "third-secret".
    EXPECT_EQ(TestUtils::await(m_accounts->signIn("ann@example.com", "new-secret")).uid, m_ann);
}

TEST_F(PgPasswordResetTest, usingOneLinkSpendsEveryOtherLinkOfTheAccount)
{
    const QString bob = TestUtils::await(m_accounts->createAccount("bob@example.com", "bob-secret")).uid;
    const QString older = m_store->createPasswordReset(annKey()).value();
    const QString newer = m_store->createPasswordReset(annKey()).value();
    const QString bobs = m_store->createPasswordReset(AccountManager::emailKey("bob@example.com")).value();

    // The newer link is used first. The older one is then refused though unused and of the same
    // age, because the reset spent it too.
    EXPECT_EQ(m_store->consumePasswordReset(newer, hashOf("new-secret")), m_ann);
    EXPECT_EQ(
        codeOf([&] { m_store->consumePasswordReset(older, hashOf("older-secret")); }), CloudError::invalidArgument);
    EXPECT_EQ(TestUtils::await(m_accounts->signIn("ann@example.com", "new-secret")).uid, m_ann);
    // Another account's link is its own.
    EXPECT_EQ(m_store->consumePasswordReset(bobs, hashOf("bob-new-secret")), bob);
}

TEST_F(PgPasswordResetTest, aTokenExpiresAfterOneHour)
{
    // An age equal to the lifetime is already too old; one millisecond less is the last that
    // works.
    const struct {
        qint64 ageMs;
        bool accepted;
    } cases[] = {
        { server::PgAccountStore::passwordResetLifetimeMs - 1, true },
        { server::PgAccountStore::passwordResetLifetimeMs, false },
        { 3 * server::PgAccountStore::passwordResetLifetimeMs, false },
    };
    const QDateTime start = m_now;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ageMs);
        m_now = start;
        const QString token = m_store->createPasswordReset(annKey()).value();
        // Each round has its own password. The one accepted in the first round stays valid, so
        // reusing it would let the sign-in check of the refused rounds succeed.
        const QString password = QStringLiteral("secret-%1").arg(c.ageMs);
        m_now = start.addMSecs(c.ageMs);
        // The lookup must come before the use, since a spent token has no address even when it was
        // in time. It follows the same age limit.
        EXPECT_EQ(m_store->passwordResetAddress(token).has_value(), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(m_store->consumePasswordReset(token, hashOf(password)), m_ann);
        } else {
            EXPECT_EQ(
                codeOf([&] { m_store->consumePasswordReset(token, hashOf(password)); }), CloudError::invalidArgument);
            EXPECT_EQ(codeOf([&] { TestUtils::await(m_accounts->signIn("ann@example.com", password)); }),
                CloudError::wrongPassword);
        }
    }
}

TEST_F(PgPasswordResetTest, unknownAddressesAndTokensGetNothing)
{
    EXPECT_FALSE(m_store->createPasswordReset(AccountManager::emailKey("nobody@example.com")).has_value());
    // The count covers the whole table: an unknown address leaves no row behind.
    EXPECT_EQ(PgTestSupport::sql("SELECT count(*) FROM password_resets")[0][0].as<int>(), 0);
    EXPECT_EQ(
        codeOf([&] { m_store->consumePasswordReset("made-up", hashOf("x-secret")); }), CloudError::invalidArgument);
    EXPECT_FALSE(m_store->passwordResetAddress("made-up").has_value());
}

TEST_F(PgPasswordResetTest, theTableKeepsOnlyTheTokensHash)
{
    const QString token = m_store->createPasswordReset(annKey()).value();
    // 32 bytes are 256 bits; 43 characters of six bits carry 258.
    EXPECT_GE(token.size(), 43); // 32 random bytes
    const pqxx::result rows = PgTestSupport::sql("SELECT encode(token_hash, 'hex') FROM password_resets");
    ASSERT_EQ(rows.size(), 1);
    // The table is compared with the SHA-256 of the token's text, so the token itself cannot be
    // read back from it.
    EXPECT_EQ(QString::fromStdString(rows[0][0].as<std::string>()),
        QString::fromLatin1(QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex()));
}

} // namespace
