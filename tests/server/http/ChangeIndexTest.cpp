// Which listener connections a committed change reaches: exactly those listening to its document,
// to its collection through a query, or to the team that decided their last read (any team while
// a read runs); everyone after missed changes; nothing left behind when connections close.
#include "server/http/ChangeIndex.h"
#include "server/http/ChangeNotifier.h"

#include "common/AppConstants.h"

#include <gtest/gtest.h>

namespace {

using server::ChangeIndex;
using server::ChangeInterest;
using server::ChangeNotifier;
using server::DocumentKey;

const QString teams = AppConstants::FirestoreCollection::teams;

ChangeInterest document(const QString& collection, const QString& id, const QString& decidingTeam = {})
{
    return { collection, id, decidingTeam, false };
}

ChangeInterest query(const QString& collection, const QString& decidingTeam = {})
{
    return { collection, {}, decidingTeam, false };
}

ChangeInterest reading(ChangeInterest interest)
{
    interest.reading = true;
    return interest;
}

// Connections 1-6, each with what it listens to.
class ChangeIndexTest : public ::testing::Test {
protected:
    ChangeIndexTest()
    {
        m_index.assign(1, { document("users", "u1") });
        m_index.assign(2, { document("users", "u2"), document("notes", "n1") });
        m_index.assign(3, { query("notes") });
        m_index.assign(4, { document("users", "u1"), query("prompts", "t1") });
        m_index.assign(5, { reading(document("teams", "t2")) });
        m_index.assign(6, { document("teams", "t1") });
    }

    ChangeIndex m_index;
};

TEST_F(ChangeIndexTest, aChangeReachesExactlyTheConnectionsListeningToIt)
{
    const struct {
        const char* what;
        QList<DocumentKey> keys;
        std::vector<int> reached;
    } cases[] = {
        { "a document two connections listen to", { { "users", "u1" } }, { 1, 4 } },
        { "a document nobody listens to", { { "users", "u9" } }, {} },
        { "a document id that is another collection's", { { "notes", "u1" } }, { 3 } },
        { "a document and the query over its collection", { { "notes", "n1" } }, { 2, 3 } },
        { "a document of a queried collection", { { "notes", "n7" } }, { 3 } },
        { "the team that decided a read, its listener and any running read", { { teams, "t1" } }, { 4, 5, 6 } },
        { "any other team: only the running read", { { teams, "t9" } }, { 5 } },
        { "a batch of keys, each connection once", { { "users", "u1" }, { "users", "u2" }, { "notes", "n1" } },
            { 1, 2, 3, 4 } },
        { "missed changes: everyone listening", { DocumentKey {} }, { 1, 2, 3, 4, 5, 6 } },
    };
    for (const auto& c : cases) {
        std::vector<int> reached = m_index.interested(c.keys);
        std::sort(reached.begin(), reached.end());
        EXPECT_EQ(reached, c.reached) << c.what;
    }
}

TEST_F(ChangeIndexTest, newInterestsReplaceTheOldOnes)
{
    // The read ended, deciding by t3; the connection now listens to a query instead.
    m_index.assign(5, { document("teams", "t2", "t3") });
    EXPECT_EQ(m_index.interested({ { teams, "t9" } }), std::vector<int> {});
    EXPECT_EQ(m_index.interested({ { teams, "t3" } }), std::vector<int> { 5 });
    m_index.assign(1, { query("prompts") });
    EXPECT_EQ(m_index.interested({ { "users", "u1" } }), std::vector<int> { 4 });
    EXPECT_EQ(m_index.interested({ { "prompts", "p1" } }), (std::vector<int> { 1, 4 }));
}

TEST_F(ChangeIndexTest, nothingIsLeftOnceEveryConnectionWent)
{
    m_index.remove(4);
    EXPECT_EQ(m_index.interested({ { "users", "u1" } }), std::vector<int> { 1 });
    EXPECT_EQ(m_index.interested({ { "prompts", "p1" } }), std::vector<int> {});
    // Unsubscribed from everything: gone from the index, even from missed changes.
    m_index.assign(2, {});
    EXPECT_EQ(m_index.interested({ DocumentKey {} }), (std::vector<int> { 1, 3, 5, 6 }));
    for (int handle : { 1, 3, 5, 6, 7 })
        m_index.remove(handle);
    EXPECT_EQ(m_index.entryCount(), 0u);
    EXPECT_EQ(m_index.connectionCount(), 0u);
}

TEST(ChangeNotifierTest, listenersHearOnlyWhatTheyListenToAndTheirOwnAccountsSessions)
{
    ChangeNotifier notifier;
    std::vector<QString> heard;
    const int a = notifier.addListener([&](const QList<DocumentKey>&) { heard.push_back("a"); });
    const int b = notifier.addListener([&](const QList<DocumentKey>&) { heard.push_back("b"); });
    notifier.setInterests(a, { document("users", "u1") });
    notifier.publish({ { "users", "u1" } });
    notifier.publish({ DocumentKey {} });
    // b listens to nothing yet: not even missed changes concern it.
    EXPECT_EQ(heard, (std::vector<QString> { "a", "a" }));
    notifier.removeListener(a);
    // Interests set after the connection went (a read finishing late) do not bring it back.
    notifier.setInterests(a, { document("users", "u1") });
    notifier.setInterests(b, { query("users") });
    heard.clear();
    notifier.publish({ { "users", "u1" } });
    EXPECT_EQ(heard, std::vector<QString> { "b" });

    std::vector<QString> sessions;
    const int s1 = notifier.addSessionListener("u1", [&] { sessions.push_back("u1"); });
    notifier.addSessionListener("u2", [&] { sessions.push_back("u2"); });
    notifier.addSessionListener({}, [&] { sessions.push_back("none"); });
    notifier.publishSessionChange("u2");
    notifier.publishSessionChange("u3");
    EXPECT_EQ(sessions, std::vector<QString> { "u2" });
    sessions.clear();
    notifier.removeSessionListener(s1);
    notifier.publishSessionChange({});
    std::sort(sessions.begin(), sessions.end());
    EXPECT_EQ(sessions, (std::vector<QString> { "none", "u2" }));
}

} // namespace
