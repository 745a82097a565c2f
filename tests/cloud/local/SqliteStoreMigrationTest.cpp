// A file written by an earlier version of the app gets the data steps it has not had, once.
#include "cloud/local/SqliteConnection.h"
#include "cloud/local/SqliteStore.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace cloud;
using namespace cloud::local;

namespace {

TEST(SqliteStoreMigrationTest, invitationsOfAnOlderFileGainTheKeyOfTheirAddressOnce)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("store.sqlite"));
    const ValueMap keyed { { "email", "Ann@example.com" }, { "emailKey", "ann@example.com" } };
    {
        SqliteStore store(path);
        EXPECT_EQ(store.dataSteps(), SqliteStore::dataStepCount);
        store.store("invitations", "old", { { "email", "Mixed@Example.com." }, { "status", "pending" } });
        store.store("invitations", "keyed", keyed);
        store.store("invitations", "noText", { { "email", 5 } });
        store.store("teams", "t", { { "email", "Team@Example.com" } });
    }
    // As an earlier version left the file: no step recorded.
    SqliteConnection(path).execute("PRAGMA user_version = 0");
    {
        SqliteStore store(path);
        EXPECT_EQ(store.dataSteps(), SqliteStore::dataStepCount);
        EXPECT_EQ(store.load("invitations", "old"),
            (ValueMap {
                { "email", "Mixed@Example.com." }, { "emailKey", "mixed@example.com" }, { "status", "pending" } }));
        // Found by the key, as the invitee's app asks.
        EXPECT_EQ(store.query(Query("invitations").whereEqualTo("emailKey", "mixed@example.com")).size(), 1);
        EXPECT_EQ(store.load("invitations", "keyed"), keyed);
        EXPECT_EQ(store.load("invitations", "noText"), (ValueMap { { "email", 5 } }));
        EXPECT_EQ(store.load("teams", "t"), (ValueMap { { "email", "Team@Example.com" } }));
        store.store("invitations", "later", { { "email", "Later@Example.com" } });
    }
    // The step is done: opening the file again changes nothing.
    SqliteStore store(path);
    EXPECT_EQ(store.load("invitations", "later"), (ValueMap { { "email", "Later@Example.com" } }));
}

// Accounts made when a key was the address in lower case get the key of today's rule; where two
// spellings of one mailbox made two accounts, the older keeps the address.
TEST(SqliteStoreMigrationTest, accountsOfAnOlderFileGetTodaysKeys)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("store.sqlite"));
    SqliteStore(path).dataSteps();
    {
        SqliteConnection connection(path);
        connection.execute(R"(INSERT INTO accounts (uid, email, email_key, password_hash, created_ms)
            VALUES ('uid-dot', 'Ann@Example.org.', 'ann@example.org.', 'x', 2),
                   ('uid-plain', 'ann@example.org', 'ann@example.org', 'x', 1),
                   ('uid-bob', 'bob@example.com', 'bob@example.com', 'x', 3),
                   ('uid-full', 'ｃａｒｌ@example.com', 'ｃａｒｌ@example.com', 'x', 4))");
        connection.execute("PRAGMA user_version = 1");
    }
    SqliteStore store(path);
    EXPECT_EQ(store.dataSteps(), SqliteStore::dataStepCount);
    const std::pair<const char*, const char*> found[] = {
        { "ann@example.org", "uid-plain" },
        { "bob@example.com", "uid-bob" },
        { "carl@example.com", "uid-full" },
    };
    for (const auto& [key, uid] : found) {
        SCOPED_TRACE(key);
        const std::optional<AccountRecord> account = store.findAccountByEmail(QString::fromUtf8(key));
        ASSERT_TRUE(account.has_value());
        EXPECT_EQ(account->uid, uid);
    }
    EXPECT_FALSE(store.findAccountByEmail(QStringLiteral("ann@example.org.")).has_value());
    EXPECT_EQ(store.findAccountByUid(QStringLiteral("uid-dot"))->email, QStringLiteral("Ann@Example.org."));
}

} // namespace
