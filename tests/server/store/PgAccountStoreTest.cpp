// The account store contract against the embedded SQLite store and the PostgreSQL one, the
// account rules (lock-out) over PostgreSQL, then sessions: expiry and what is kept of a token.
#include "support/server/StoreContractTest.h"

#include "cloud/local/AccountManager.h"
#include "server/store/PgAccountStore.h"
#include "server/store/PgSchema.h"
#include "support/TestUtils.h"

#include <QCryptographicHash>
#include <QTimeZone>

using namespace cloud;
using namespace cloud::local;
using PgTestSupport::codeOf;

namespace {

// Runs each TEST_P below once per store that bothStores names, so what they expect must hold for
// both. Rules that only the PostgreSQL store has belong in PgAccountStoreTest.
class AccountStoreContractTest : public PgTestSupport::StoreContractTest<AccountStore> {
protected:
    std::unique_ptr<AccountStore> postgresStore(server::PgConnection& connection) override
    {
        // The store is given a clock and not a time: the lambda reads m_now whenever it is called.
        // It captures the fixture, so the store must not outlive it.
        return std::make_unique<server::PgAccountStore>(connection, [this] { return m_now; });
    }

    // A fixed instant, so that no result depends on when the tests run.
    QDateTime m_now = QDateTime::fromMSecsSinceEpoch(1765432109876, QTimeZone::utc());
};

TEST_P(AccountStoreContractTest, accountsAreFoundByKeyAndUidAndAKeyIsTakenOnce)
{
    // The address keeps its spelling in the record, while the lower-case key passed beside it is
    // what lookups match.
    const AccountRecord ann { "uid-ann", "Ann@Example.com", "$argon2id$v=19$m=8,t=1,p=1$c2FsdA$aGFzaA", false };
    EXPECT_TRUE(m_store->insertAccount(ann, "ann@example.com", 1));
    // A taken key is reported by false and not by an exception. The uid differs here, so it is the
    // key alone that clashes.
    EXPECT_FALSE(m_store->insertAccount({ "uid-other", "ann@example.com", "x", false }, "ann@example.com", 2));

    const std::optional<AccountRecord> byKey = m_store->findAccountByEmail("ann@example.com");
    ASSERT_TRUE(byKey.has_value());
    EXPECT_EQ(byKey->uid, ann.uid);
    EXPECT_EQ(byKey->email, ann.email);
    EXPECT_EQ(byKey->passwordHash, ann.passwordHash);
    EXPECT_FALSE(byKey->disabled);
    EXPECT_EQ(m_store->findAccountByUid("uid-ann")->email, ann.email);
    // The store compares keys exactly and folds no case, so the caller has to build the key before
    // asking.
    EXPECT_FALSE(m_store->findAccountByEmail("Ann@Example.com").has_value());
    // The refused insert must leave no row behind under its own uid.
    EXPECT_FALSE(m_store->findAccountByUid("uid-other").has_value());

    // The switch goes by key and the check by uid, which shows that both lead to the same account.
    m_store->setAccountDisabled("ann@example.com", true);
    EXPECT_TRUE(m_store->findAccountByUid("uid-ann")->disabled);
    m_store->setAccountDisabled("ann@example.com", false);
    EXPECT_FALSE(m_store->findAccountByUid("uid-ann")->disabled);
}

TEST_P(AccountStoreContractTest, signInFailuresCountPerKeySinceATime)
{
    for (const qint64 at : { 100, 200, 300 })
        m_store->recordSignInFailure("a@example.com", at);
    m_store->recordSignInFailure("b@example.com", 250);
    EXPECT_EQ(m_store->countSignInFailures("a@example.com", 0), 3);
    // Of the failures at 100, 200 and 300 only the last counts: one at exactly the given time is
    // left out.
    EXPECT_EQ(m_store->countSignInFailures("a@example.com", 200), 1); // strictly after
    EXPECT_EQ(m_store->countSignInFailures("b@example.com", 0), 1);
    m_store->clearSignInFailures("a@example.com");
    EXPECT_EQ(m_store->countSignInFailures("a@example.com", 0), 0);
    EXPECT_EQ(m_store->countSignInFailures("b@example.com", 0), 1);
}

TEST_P(AccountStoreContractTest, sessionsLeadToTheirAccountUntilDeleted)
{
    // The sessions start at the store's own current time, because the PostgreSQL store measures
    // their age by that clock; started far in the past, they would already be expired.
    const qint64 now = m_now.toMSecsSinceEpoch();
    m_store->createSession("token-1", "uid-ann", now);
    m_store->createSession("token-2", "uid-ann", now);
    m_store->createSession("token-3", "uid-bob", now);
    EXPECT_EQ(m_store->sessionUid("token-1"), "uid-ann");
    EXPECT_EQ(m_store->sessionUid("token-3"), "uid-bob");
    EXPECT_FALSE(m_store->sessionUid("token-4").has_value());
    // Tokens match exactly, capitals included.
    EXPECT_FALSE(m_store->sessionUid("TOKEN-1").has_value());
    // Only this one session ends; token-2 of the same account goes on working.
    m_store->deleteSession("token-1");
    EXPECT_FALSE(m_store->sessionUid("token-1").has_value());
    EXPECT_EQ(m_store->sessionUid("token-2"), "uid-ann");
}

INSTANTIATE_TEST_SUITE_P(Stores, AccountStoreContractTest, PgTestSupport::bothStores(), PgTestSupport::storeName);

// Covers what the PostgreSQL store does beyond the shared contract. Tests move time by changing
// m_now, which the store sees at its next look at the clock.
class PgAccountStoreTest : public PgTestSupport::PgTest {
protected:
    void SetUp() override
    {
        PgTest::SetUp();
        // A skip raised in the base SetUp ends only that function, not this one, so it has to be
        // tested before m_connection is dereferenced.
        if (!IsSkipped())
            m_store = std::make_unique<server::PgAccountStore>(*m_connection, [this] { return m_now; });
    }

    qint64 nowMs() const { return m_now.toMSecsSinceEpoch(); }

    // Declared before m_store and so destroyed after it: the store's clock reads this member.
    QDateTime m_now = QDateTime::fromMSecsSinceEpoch(1765432109876, QTimeZone::utc());
    std::unique_ptr<server::PgAccountStore> m_store;
};

TEST_F(PgAccountStoreTest, theLockOutHoldsAcrossInstancesOfTheServer)
{
    // Two instances, each with its own connection and account logic, over one database.
    server::PgConnection otherConnection(PgTestSupport::databaseUrl());
    server::PgAccountStore otherStore(otherConnection, [this] { return m_now; });
    // Both managers and both stores read the same m_now, so moving it moves time for the two
    // instances together.
    AccountManager first(*m_store, PasswordHasher::Cost::minimal, [this] { return m_now; });
    AccountManager second(otherStore, PasswordHasher::Cost::minimal, [this] { return m_now; });

    const AuthUser user = TestUtils::await(first.createAccount("ann@example.com", "secret1"));
    // An account made through one instance is known to the other at once, and the capitals in the
    // address make no difference.
    EXPECT_EQ(TestUtils::await(second.signIn("ANN@example.com", "secret1")).uid, user.uid);
    for (int i = 0; i < AccountManager::maxFailures; ++i) {
        // The even turns go to second and the odd ones to first. Counting only what it saw itself,
        // first would stay below maxFailures, so its refusal below has to come from the count in
        // the shared database.
        AccountManager& instance = i % 2 ? first : second;
        EXPECT_EQ(
            codeOf([&] { TestUtils::await(instance.signIn("ann@example.com", "wrong!")); }), CloudError::wrongPassword);
    }
    // The password is right, so the refusal can only be the lock-out, which holds even for a
    // correct sign-in.
    EXPECT_EQ(
        codeOf([&] { TestUtils::await(first.signIn("ann@example.com", "secret1")); }), CloudError::tooManyRequests);

    // The clock stood still during the failures, so one step of the window plus a millisecond puts
    // all of them outside it.
    m_now = m_now.addMSecs(AccountManager::lockoutWindowMs + 1);
    EXPECT_EQ(TestUtils::await(second.signIn("ann@example.com", "secret1")).uid, user.uid);
    // The address differs only in a capital and comes through the other instance, yet it is the
    // same mailbox and stays taken.
    EXPECT_EQ(codeOf([&] { TestUtils::await(second.createAccount("Ann@example.com", "secret2")); }),
        CloudError::emailAlreadyInUse);
}

// Guesses from elsewhere never lock the owner out: the lock-out is per client, and the brake
// that failures from many clients put on the account delays only a client that has just failed.
TEST_F(PgAccountStoreTest, theLockOutIsPerClientAndTheBrakeOnlyDelaysAClientThatFailed)
{
    AccountManager accounts(*m_store, PasswordHasher::Cost::minimal, [this] { return m_now; });
    TestUtils::await(accounts.createAccount("ann@example.com", "secret1"));
    // The error code, 0 for a sign-in.
    const auto signIn = [&](const char* password, const char* client) {
        try {
            TestUtils::await(accounts.signIn("ann@example.com", password, client));
            return 0;
        } catch (const CloudError& error) {
            return error.code();
        }
    };
    const char* attackers[] = { "10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4" };
    // Each client uses up its own allowance, and together they bring the account under the brake.
    // Every try here must still be judged on its password, so the brake may not take hold before
    // the last of them.
    for (const char* attacker : attackers) {
        for (int i = 0; i < AccountManager::maxFailures; ++i)
            EXPECT_EQ(signIn("guess!", attacker), CloudError::wrongPassword) << attacker << " " << i;
    }
    // This client is locked out even with the right password, while "home", which has not failed,
    // gets in at once although the account is under the brake.
    EXPECT_EQ(signIn("secret1", "10.0.0.1"), CloudError::tooManyRequests);
    EXPECT_EQ(signIn("secret1", "home"), 0);

    // Under the brake: one more failure, then a wait, for any client, the owner's too.
    EXPECT_EQ(signIn("guess!", "10.0.0.5"), CloudError::wrongPassword);
    // After a single failure this client is far from a lock-out of its own; it is the brake that
    // makes it wait, since the clock has not moved.
    EXPECT_EQ(signIn("guess!", "10.0.0.5"), CloudError::tooManyRequests);
    EXPECT_EQ(signIn("typo!!", "home"), CloudError::wrongPassword);
    // The right password does not help during the wait: having just failed is what counts.
    EXPECT_EQ(signIn("secret1", "home"), CloudError::tooManyRequests);
    m_now = m_now.addMSecs(AccountManager::brakeSpacingMs + 1);
    EXPECT_EQ(signIn("secret1", "home"), 0);
    EXPECT_EQ(signIn("guess!", "10.0.0.5"), CloudError::wrongPassword);
    // The sign-ins from "home" must not have cleared the failures of other clients.
    EXPECT_EQ(signIn("secret1", "10.0.0.1"), CloudError::tooManyRequests); // its own lock-out still holds
}

TEST_F(PgAccountStoreTest, sessionsExpireAfterTheirLifetime)
{
    m_store->createSession("token", "uid-ann", nowMs());
    // The lifetime excludes its end: a session works up to one millisecond before it and is gone
    // at exactly sessionLifetimeMs.
    m_now = m_now.addMSecs(server::PgAccountStore::sessionLifetimeMs - 1);
    EXPECT_EQ(m_store->sessionUid("token"), "uid-ann");
    m_now = m_now.addMSecs(1);
    EXPECT_FALSE(m_store->sessionUid("token").has_value());

    // Opening a session sweeps the expired ones away.
    m_store->createSession("fresh", "uid-bob", nowMs());
    // Reads the table itself, because sessionUid answers the same for an expired row as for a
    // deleted one and could not show the sweep.
    EXPECT_EQ(PgTestSupport::sql("SELECT uid FROM sessions")[0][0].as<std::string>(), "uid-bob");
    EXPECT_EQ(PgTestSupport::sql("SELECT count(*) FROM sessions")[0][0].as<int>(), 1);
}

TEST_F(PgAccountStoreTest, theTableKeepsNoTokenOnlyItsHash)
{
    const QString token = QStringLiteral("4f9c0d1e2b3a");
    m_store->createSession(token, "uid-ann", nowMs());
    // The hash column is binary; as hex it can be compared as text.
    const pqxx::result rows = PgTestSupport::sql("SELECT encode(token_hash, 'hex') FROM sessions");
    ASSERT_EQ(rows.size(), 1u);
    const std::string stored = rows[0][0].as<std::string>();
    EXPECT_EQ(stored.find(token.toStdString()), std::string::npos);
    // Pins the exact form, an unsalted SHA-256 of the token's UTF-8 bytes. With another hash or
    // encoding, sessions already stored would no longer match their tokens.
    EXPECT_EQ(stored, QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex().toStdString());
}

TEST_F(PgAccountStoreTest, endingEverySessionOfAnAccountLeavesOthers)
{
    m_store->createSession("a1", "uid-ann", nowMs());
    m_store->createSession("a2", "uid-ann", nowMs());
    m_store->createSession("b1", "uid-bob", nowMs());
    // Goes by uid and needs no token: both of Ann's sessions end and Bob's stays.
    m_store->deleteSessionsOf("uid-ann");
    EXPECT_FALSE(m_store->sessionUid("a1").has_value());
    EXPECT_FALSE(m_store->sessionUid("a2").has_value());
    EXPECT_EQ(m_store->sessionUid("b1"), "uid-bob");
}

TEST_F(PgAccountStoreTest, oldSignInFailuresAreDroppedAsNewOnesComeIn)
{
    m_store->recordSignInFailure("a@example.com", 1000);
    // One millisecond more than the retention after the first failure, so recording this one drops
    // the first. The rows are counted in the table, since a count since some time could hide an
    // old row.
    m_store->recordSignInFailure("a@example.com", 1000 + server::PgAccountStore::failureRetentionMs + 1);
    EXPECT_EQ(PgTestSupport::sql("SELECT count(*) FROM sign_in_failures")[0][0].as<int>(), 1);
}

TEST_F(PgAccountStoreTest, aServerKeepsNoCurrentSession)
{
    // Setting and asking are both refused with an error, not silently ignored or answered with an
    // empty session.
    EXPECT_EQ(
        codeOf([&] { m_store->setCurrentSession("default", QStringLiteral("token")); }), CloudError::unimplemented);
    EXPECT_EQ(codeOf([&] { m_store->currentSession("default"); }), CloudError::unimplemented);
}

} // namespace

namespace {

// A week (here a second) after sign-up an unconfirmed address is free again: the account is
// found neither by address nor by session, and the next sign-up of the address replaces it.
TEST_F(PgAccountStoreTest, anUnconfirmedAccountGivesUpItsAddressWhenItsTimeIsOver)
{
    // In milliseconds, and set before the accounts are made, so that it applies to both of them.
    m_store->setUnverifiedLifetime(1000);
    ASSERT_TRUE(
        m_store->insertAccount({ "uid-squat", "victim@example.org", "x", false }, "victim@example.org", nowMs()));
    ASSERT_TRUE(m_store->insertAccount({ "uid-kept", "kept@example.org", "x", false }, "kept@example.org", nowMs()));
    // Confirms the second account directly in the table. Made at the same moment as the first, it
    // shows that a confirmed address outlasts the lifetime.
    PgTestSupport::sql("UPDATE accounts SET email_verified_ms = 1 WHERE uid = 'uid-kept'");
    m_store->createSession("squat-token", "uid-squat", nowMs());

    // At 999 of 1000 ms the address is still held: the account is found and a second sign-up is
    // refused.
    m_now = m_now.addMSecs(999);
    EXPECT_TRUE(m_store->findAccountByEmail("victim@example.org").has_value());
    EXPECT_FALSE(
        m_store->insertAccount({ "uid-owner", "victim@example.org", "y", false }, "victim@example.org", nowMs()));

    m_now = m_now.addMSecs(1);
    // At exactly 1000 ms the time is over. These lookups come before the new sign-up on purpose:
    // the old account must be out of reach even while nothing has replaced it.
    EXPECT_FALSE(m_store->findAccountByEmail("victim@example.org").has_value());
    EXPECT_FALSE(m_store->sessionAccount("squat-token").has_value());
    EXPECT_TRUE(m_store->findAccountByEmail("kept@example.org").has_value());
    EXPECT_TRUE(
        m_store->insertAccount({ "uid-owner", "victim@example.org", "y", false }, "victim@example.org", nowMs()));
    EXPECT_EQ(m_store->findAccountByEmail("victim@example.org")->uid, "uid-owner");
    // The replaced account and its session are really deleted, not just hidden from lookups;
    // otherwise the old token could remain tied to a stale uid.
    EXPECT_EQ(PgTestSupport::sql("SELECT count(*) FROM accounts WHERE uid = 'uid-squat'")[0][0].as<int>(), 0);
    EXPECT_EQ(PgTestSupport::sql("SELECT count(*) FROM sessions WHERE uid = 'uid-squat'")[0][0].as<int>(), 0);

    // Accounts made without a lifetime (before addresses could expire, or without mail) keep theirs.
    m_store->setUnverifiedLifetime(0);
    // A lifetime of 0 means no expiry, so even a year later the unconfirmed address is found.
    ASSERT_TRUE(m_store->insertAccount({ "uid-old", "old@example.org", "x", false }, "old@example.org", nowMs()));
    m_now = m_now.addYears(1);
    EXPECT_TRUE(m_store->findAccountByEmail("old@example.org").has_value());
}

// Accounts made when a key was the address in lower case get the key of today's rule; where two
// spellings of one mailbox made two accounts, the confirmed one keeps the address.
TEST_F(PgAccountStoreTest, oldKeysBecomeTodaysAndTheConfirmedAccountKeepsASharedAddress)
{
    // Written by SQL to get keys of the old form into the table. The first two rows share one
    // mailbox once the final dot is dropped: uid-plain is older but unconfirmed, uid-dot is
    // confirmed, and confirmation outweighs age. The last row is in full-width letters, which
    // today's rule folds to plain "carl".
    PgTestSupport::sql(R"(INSERT INTO accounts (uid, email, email_key, password_hash, created_ms, email_verified_ms)
        VALUES ('uid-dot', 'Ann@Example.org.', 'ann@example.org.', 'x', 2, 5),
               ('uid-plain', 'ann@example.org', 'ann@example.org', 'x', 1, NULL),
               ('uid-bob', 'bob@example.com', 'bob@example.com', 'x', 3, NULL),
               ('uid-full', 'ｃａｒｌ@example.com', 'ｃａｒｌ@example.com', 'x', 4, NULL))");
    server::PgSchema::rekeyAccounts(*m_connection);
    server::PgSchema::rekeyAccounts(*m_connection); // a second run changes nothing

    const std::pair<const char*, const char*> found[] = {
        { "ann@example.org", "uid-dot" },
        { "bob@example.com", "uid-bob" },
        { "carl@example.com", "uid-full" },
    };
    for (const auto& [key, uid] : found) {
        SCOPED_TRACE(key);
        const std::optional<AccountRecord> account = m_store->findAccountByEmail(QString::fromUtf8(key));
        ASSERT_TRUE(account.has_value());
        EXPECT_EQ(account->uid, uid);
    }
    // The account that lost the address is kept, with its email as it was; only its key changes.
    EXPECT_EQ(m_store->findAccountByUid("uid-plain")->email, "ann@example.org");
    // Built from the uid, the replacement key stays unique among accounts and matches no address
    // anyone would sign in with.
    EXPECT_EQ(PgTestSupport::sql("SELECT email_key FROM accounts WHERE uid = 'uid-plain'")[0][0].as<std::string>(),
        "superseded:uid-plain");
}

} // namespace
