// A member's reply may start the team's next usage period: at the count of one, at the end of the
// stored period (on the billing anchor day) and only once that moment has come. Every row goes
// through the whole rule on a stored team, so a rule that reads a field it no longer holds shows
// up here (under the sanitizers as a use after scope).
#include "support/ScopedTimeZone.h"
#include "support/cloud/CountingSqliteStore.h"

#include "cloud/CloudError.h"
#include "cloud/local/BackendCore.h"

#include <gtest/gtest.h>

using namespace cloud;
using namespace cloud::local;

namespace {

const Actor member { QStringLiteral("member"), QStringLiteral("member@example.com") };

QDateTime local(int year, int month, int day, int hour = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, 0));
}

WriteOperation set(const QString& collection, const QString& id, const ValueMap& data)
{
    return { WriteOperation::Kind::set, collection, id, data, {} };
}

class TeamPeriodRuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_core.write(Actor::backend(),
            { set("teams", "T",
                  { { "teamId", "T" }, { "memberIds", ValueList { "admin", "member" } },
                      { "adminIds", ValueList { "admin" } }, { "totalUsageCount", qint64(41) },
                      { "billingAnchorDay", qint64(15) }, { "currentPeriodStart", Value(local(2026, 1, 15)) } }),
                set("users", "member", { { "uid", "member" }, { "teamId", "T" }, { "teamRole", "member" } }) });
    }

    ScopedTimeZone m_zone { "Asia/Tokyo" };
    CountingSqliteStore m_store;
    FunctionRegistry m_functions;
    QDateTime m_now;
    BackendCore m_core { m_store, m_functions, [this] { return m_now; }, AccessRules(AccessRules::Mode::app) };
};

TEST_F(TeamPeriodRuleTest, aReplyStartsTheNextPeriodOnlyWhenTheStoredOneHasEnded)
{
    const struct {
        const char* name;
        QDateTime now;
        QDateTime start;
        qint64 count;
        bool allowed;
    } cases[] = {
        { "the next period at one, on the anchor day", local(2026, 2, 20), local(2026, 2, 15), 1, true },
        { "the next period as another zone's midnight computes it", local(2026, 2, 20), local(2026, 2, 14, 20), 1,
            true },
        { "a new period before the stored one has ended", local(2026, 1, 30), local(2026, 1, 29), 1, false },
        { "the next period before its start has come", local(2026, 2, 10), local(2026, 2, 15), 1, false },
        { "a period that skips a month", local(2026, 3, 20), local(2026, 3, 15), 1, false },
        { "the next period at a count of two", local(2026, 2, 20), local(2026, 2, 15), 2, false },
        { "a period that starts before the stored one", local(2026, 2, 20), local(2025, 12, 15), 1, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_now = c.now;
        const WriteOperation reply { WriteOperation::Kind::update, "teams", "T", {},
            { { "totalUsageCount", Value(c.count) }, { "currentPeriodStart", Value(c.start) },
                { "updatedAt", Value(c.now) } } };
        bool allowed = true;
        try {
            m_core.write(member, { reply });
        } catch (const CloudError& error) {
            EXPECT_EQ(error.code(), CloudError::permissionDenied);
            allowed = false;
        }
        EXPECT_EQ(allowed, c.allowed);
        if (allowed)
            SetUp();
    }
}

} // namespace
