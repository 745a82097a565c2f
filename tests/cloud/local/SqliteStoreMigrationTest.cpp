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
        EXPECT_EQ(store.dataSteps(), 1);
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

} // namespace
