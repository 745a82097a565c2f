// Address verification tokens: one use, one hour, only a hash kept; using one marks the account
// verified; the resend limit counts the links of the last hour.
#include "support/server/PgTestSupport.h"

#include "cloud/local/AccountManager.h"
#include "cloud/local/PasswordHasher.h"
#include "server/store/PgAccountStore.h"
#include "server/store/PgEmailVerificationStore.h"
#include "support/TestUtils.h"

#include <QCryptographicHash>
#include <QTimeZone>

using namespace cloud;
using namespace cloud::local;
using PgTestSupport::codeOf;
using server::PgEmailVerificationStore;

namespace {

// The tests run PgEmailVerificationStore against a real database under a clock they own: the
// stores read m_now through lambdas, so assigning that field is how time passes. SetUp signs up
// two accounts; a test then issues links and hands the plain tokens to consume, which returns the
// account's uid or throws invalidArgument. Stored state is also checked from outside, by raw SQL
// or by a second store on the same connection. The wide limit { 0, 100 } keeps the resend rule out
// of the tests that are not about it.
constexpr qint64 minute = 60 * 1000;

class PgEmailVerificationTest : public PgTestSupport::PgTest {
protected:
    void SetUp() override
    {
        PgTest::SetUp();
        // A skip inside the base SetUp ends only that function, so without this check the lines
        // below would still run in a skipped test.
        if (IsSkipped())
            return;
        m_accountStore = std::make_unique<server::PgAccountStore>(*m_connection, [this] { return m_now; });
        m_store = std::make_unique<PgEmailVerificationStore>(*m_connection, [this] { return m_now; });
        // The manager is needed for the two sign-ups only; await finishes each one before this
        // local object goes away, and the tests keep just the uids.
        AccountManager accounts(*m_accountStore, PasswordHasher::Cost::minimal, [this] { return m_now; });
        m_ann = TestUtils::await(accounts.createAccount("Ann@example.com", "secret1")).uid;
        m_bob = TestUtils::await(accounts.createAccount("bob@example.com", "secret1")).uid;
    }

    // Without the resend limit in the way.
    QString issue(const QString& uid) { return m_store->issue(uid, "en", { 0, 100 }).value().token; }

    QDateTime m_now = QDateTime::fromMSecsSinceEpoch(1765432109876, QTimeZone::utc());
    std::unique_ptr<server::PgAccountStore> m_accountStore;
    std::unique_ptr<PgEmailVerificationStore> m_store;
    QString m_ann;
    QString m_bob;
};

TEST_F(PgEmailVerificationTest, aTokenVerifiesItsAccountOnceAndSpendsTheOthers)
{
    const QString older = issue(m_ann);
    const QString newer = issue(m_ann);
    const QString bobs = issue(m_bob);
    EXPECT_FALSE(m_store->isVerified(m_ann));

    // The newer link goes first, so the older one refused in the loop below was neither used nor
    // expired: it was spent along with this one.
    EXPECT_EQ(m_store->consume(newer), m_ann);
    EXPECT_TRUE(m_store->isVerified(m_ann));
    EXPECT_FALSE(m_store->isVerified(m_bob));
    // Another store (another lane) reads the flag from the database.
    EXPECT_TRUE(PgEmailVerificationStore(*m_connection).isVerified(m_ann));

    for (const QString& spent : { newer, older }) {
        EXPECT_EQ(codeOf([&] { m_store->consume(spent); }), CloudError::invalidArgument);
    }
    EXPECT_EQ(m_store->consume(bobs), m_bob);
    // A verified account is mailed no more links.
    EXPECT_FALSE(m_store->issue(m_ann, {}, { 0, 100 }).has_value());
}

TEST_F(PgEmailVerificationTest, aTokenExpiresAfterOneHour)
{
    // The lifetime's end is exclusive: with one hour, an age of 3599999 ms still passes and
    // 3600000 ms is refused.
    const struct {
        qint64 ageMs;
        bool accepted;
    } cases[] = {
        { PgEmailVerificationStore::tokenLifetimeMs - 1, true },
        { PgEmailVerificationStore::tokenLifetimeMs, false },
        { 3 * PgEmailVerificationStore::tokenLifetimeMs, false },
    };
    const QDateTime start = m_now;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ageMs);
        // The accepted first round leaves Ann verified, and a verified account gets no link, so
        // without this reset the next issue() would call value() on an empty optional.
        PgTestSupport::sql("UPDATE accounts SET email_verified_ms = NULL");
        m_now = start;
        const QString token = issue(m_ann);
        m_now = start.addMSecs(c.ageMs);
        if (c.accepted) {
            EXPECT_EQ(m_store->consume(token), m_ann);
        } else {
            EXPECT_EQ(codeOf([&] { m_store->consume(token); }), CloudError::invalidArgument);
            // A new store is asked because m_store itself verified Ann in the first round, and the
            // UPDATE above went past it.
            EXPECT_FALSE(PgEmailVerificationStore(*m_connection).isVerified(m_ann));
        }
    }
}

TEST_F(PgEmailVerificationTest, forgedTokensAndUnknownAccountsGetNothing)
{
    const QString token = issue(m_ann);
    // At six bits a character, 42 characters hold only 252 bits, so 256 random bits need at least
    // 43.
    EXPECT_GE(token.size(), 43); // 32 random bytes
    QString altered = token;
    // The replacement depends on the first character so that the altered token always differs from
    // the real one, even if that starts with 'A'.
    altered[0] = altered[0] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    for (const QString& forged : { QStringLiteral("made-up"), altered, QString() }) {
        EXPECT_EQ(codeOf([&] { m_store->consume(forged); }), CloudError::invalidArgument);
    }
    EXPECT_FALSE(m_store->isVerified(m_ann));
    EXPECT_FALSE(m_store->issue("no-such-uid", "en", { 0, 100 }).has_value());

    // Only the token's hash is kept: a copy of the table verifies nothing.
    const pqxx::result rows = PgTestSupport::sql("SELECT encode(token_hash, 'hex') FROM email_verifications");
    ASSERT_EQ(rows.size(), 1);
    // The hash is taken over the token's text as mailed, not over the random bytes behind it; both
    // sides are lower-case hex.
    EXPECT_EQ(QString::fromStdString(rows[0][0].as<std::string>()),
        QString::fromLatin1(QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex()));
}

TEST_F(PgEmailVerificationTest, theResendLimitCountsTheLinksOfTheLastHourPerAccount)
{
    // At least five minutes between links and at most three in an hour. Links go out at 0, 5 and
    // 20 minutes, so 40 is refused; at 60 the first no longer counts, which leaves two and lets
    // one more through.
    const PgEmailVerificationStore::Limit limit { 5 * minute, 3 };
    const struct {
        qint64 atMs;
        bool issued;
    } steps[] = {
        { 0, true }, { 5 * minute - 1, false }, // too soon after the last one
        { 5 * minute, true }, { 20 * minute, true }, { 40 * minute, false }, // three within the hour
        { 60 * minute - 1, false }, { 60 * minute, true }, // the first one has left the hour
        { 61 * minute, false }, // too soon again
    };
    const QDateTime start = m_now;
    // The steps build on each other and must stay in time order. A refused try does not count as a
    // link: the refusal one millisecond before 5 minutes does not delay the one at 5 minutes.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.atMs);
        m_now = start.addMSecs(step.atMs);
        EXPECT_EQ(m_store->issue(m_ann, {}, limit).has_value(), step.issued);
    }
    // Another account has its own count.
    EXPECT_TRUE(m_store->issue(m_bob, {}, limit).has_value());
}

TEST_F(PgEmailVerificationTest, theMailGoesToTheAccountsAddressInTheLanguageGivenAtSignUp)
{
    const auto first = m_store->issue(m_ann, "zh", { 0, 100 });
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->email, "Ann@example.com");
    EXPECT_EQ(first->language, "zh");
    // An empty language falls back to the one given with the earlier link, so a resend need not
    // know it.
    EXPECT_EQ(m_store->issue(m_ann, {}, { 0, 100 }).value().language, "zh");
    EXPECT_EQ(m_store->issue(m_bob, {}, { 0, 100 }).value().language, ""); // never given
}

} // namespace
