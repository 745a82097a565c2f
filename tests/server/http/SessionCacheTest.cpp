// What an instance remembers of the sessions it checked: for a while and a bounded number of
// tokens, never across a forget (an ended session, a reconnected feed), and nothing at all while
// the change feed that would tell of ended sessions is down.
#include "server/http/SessionCache.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

using server::SessionCache;
using Actor = cloud::local::Actor;
using namespace std::chrono_literals;

class SessionCacheTest : public ::testing::Test {
protected:
    SessionCacheTest()
        : m_cache(SessionCache::Options { 3000ms, 3, [this] { return m_now; } })
    {
        m_cache.setListening([this] { return m_listening.load(); });
    }

    void remember(const QString& token, const QString& uid)
    {
        m_cache.remember(token, actor(uid), m_cache.generation());
    }

    static Actor actor(const QString& uid) { return Actor { uid, uid + QStringLiteral("@example.com") }; }

    std::optional<QString> uidFor(const QString& token)
    {
        const std::optional<Actor> found = m_cache.find(token);
        return found ? found->uid : std::nullopt;
    }

    std::chrono::steady_clock::time_point m_now {};
    std::atomic<bool> m_listening = true;
    SessionCache m_cache;
};

TEST_F(SessionCacheTest, aSessionIsKnownForItsLifetimeOnly)
{
    remember("t1", "u1");
    EXPECT_EQ(uidFor("t1"), "u1");
    EXPECT_EQ(m_cache.find("t1")->email, "u1@example.com");
    EXPECT_FALSE(uidFor("t2"));
    m_now += 2999ms;
    EXPECT_EQ(uidFor("t1"), "u1");
    m_now += 1ms;
    EXPECT_FALSE(uidFor("t1"));
}

TEST_F(SessionCacheTest, theOldestGoesWhenFull)
{
    for (const char* token : { "t1", "t2", "t3" }) {
        remember(token, "u1");
        m_now += 10ms;
    }
    // Remembered again: t1 is now newer than t2.
    remember("t1", "u1");
    remember("t4", "u2");
    EXPECT_FALSE(uidFor("t2"));
    for (const char* token : { "t1", "t3", "t4" })
        EXPECT_TRUE(uidFor(token)) << token;
}

TEST_F(SessionCacheTest, forgettingAnAccountDropsItsSessionsOnly)
{
    remember("a1", "alice");
    remember("a2", "alice");
    remember("b1", "bob");
    m_cache.forgetAccount("alice");
    EXPECT_FALSE(uidFor("a1"));
    EXPECT_FALSE(uidFor("a2"));
    EXPECT_EQ(uidFor("b1"), "bob");
    m_cache.forgetAll();
    EXPECT_FALSE(uidFor("b1"));
}

TEST_F(SessionCacheTest, anAnswerReadBeforeAForgetIsNotKept)
{
    // A lane reads the session, the sign-out commits and is heard, then the lane remembers
    // what it read: the session must stay unknown.
    const quint64 before = m_cache.generation();
    m_cache.forgetAccount("alice");
    m_cache.remember("a1", actor("alice"), before);
    EXPECT_FALSE(uidFor("a1"));

    const quint64 beforeReconnect = m_cache.generation();
    m_cache.forgetAll();
    m_cache.remember("a1", actor("alice"), beforeReconnect);
    EXPECT_FALSE(uidFor("a1"));
}

TEST_F(SessionCacheTest, nothingIsFoundOrRememberedWhileTheFeedIsDown)
{
    remember("t1", "u1");
    m_listening = false;
    EXPECT_FALSE(uidFor("t1"));
    EXPECT_FALSE(m_cache.inUse());
    remember("t2", "u2");
    m_listening = true;
    EXPECT_FALSE(uidFor("t2"));

    SessionCache withoutFeed;
    withoutFeed.remember("t1", actor("u1"), withoutFeed.generation());
    EXPECT_FALSE(withoutFeed.find("t1"));
}

} // namespace
