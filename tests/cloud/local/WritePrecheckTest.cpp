// The precheck turns a batch away before it takes a lock only when no state of the batch could make
// it pass the rules. Every batch here goes through both: the rules judge what the batch leaves
// (applied by the backend, then judged as a client's batch would be), the precheck judges the batch
// as it arrives; a batch the rules allow must never be turned away.
#include "support/cloud/CountingSqliteStore.h"

#include "cloud/local/AccessRules.h"
#include "cloud/local/BackendCore.h"
#include "cloud/local/RuleContext.h"

#include <gtest/gtest.h>

using namespace cloud;
using namespace cloud::local;

namespace {

const Actor admin { QStringLiteral("admin"), QStringLiteral("admin@example.com") };
const Actor member { QStringLiteral("member"), QStringLiteral("member@example.com") };
const Actor stranger { QStringLiteral("stranger"), QStringLiteral("stranger@example.com") };
// Invited as "invitee@example.com": one address, spelled otherwise (no case-insensitive
// comparison makes these two equal, only their key).
const Actor invitee { QStringLiteral("invitee"), QStringLiteral("Invitee@Example.com."), false, true };
// One instant for every fixture, so that a team set again by a batch keeps its period.
const QDateTime now = QDateTime::currentDateTimeUtc();

WriteOperation set(const QString& collection, const QString& id, const ValueMap& data)
{
    return { WriteOperation::Kind::set, collection, id, data, {} };
}

WriteOperation update(const QString& collection, const QString& id, const FieldUpdates& updates)
{
    return { WriteOperation::Kind::update, collection, id, {}, updates };
}

WriteOperation remove(const QString& collection, const QString& id)
{
    return { WriteOperation::Kind::remove, collection, id, {}, {} };
}

// A team of an administrator and a member, and an account outside it.
struct Fixture {
    Fixture()
    {
        core.write(Actor::backend(),
            { set("teams", "T", team("Ours")), user("admin", "admin"), user("member", "member"),
                set("users", "stranger", { { "uid", "stranger" }, { "email", "stranger@example.com" } }),
                set("users", "invitee", { { "uid", "invitee" }, { "email", "Invitee@Example.com." } }),
                set("invitations", "I",
                    { { "invitationId", "I" }, { "email", "invitee@example.com" },
                        { "emailKey", "invitee@example.com" }, { "teamId", "T" }, { "invitedBy", "admin" },
                        { "role", "member" }, { "status", "pending" }, { "createdAt", Value(now) },
                        { "expiresAt", Value(now.addDays(7)) } }) });
    }

    // The batch of an account that accepts the pending invitation "I" and joins the team.
    static QList<WriteOperation> acceptance(const QString& uid)
    {
        return { update("invitations", "I", { { "status", "accepted" } }),
            update("users", uid, { { "teamId", "T" }, { "teamRole", "member" }, { "updatedAt", Value(now) } }),
            update("teams", "T",
                { { "memberIds", FieldValue::arrayUnion({ Value(uid) }) }, { "updatedAt", Value(now) } }) };
    }

    static ValueMap team(const QString& name)
    {
        return { { "teamId", "T" }, { "name", name }, { "memberIds", ValueList { "admin", "member" } },
            { "adminIds", ValueList { "admin" } }, { "totalUsageCount", qint64(0) },
            { "billingAnchorDay", qint64(now.date().day()) }, { "currentPeriodStart", Value(now) } };
    }

    static WriteOperation user(const QString& uid, const QString& role, const QString& name = QStringLiteral("n"))
    {
        return set("users", uid,
            { { "uid", uid }, { "email", uid + QStringLiteral("@example.com") }, { "teamId", "T" },
                { "teamRole", role }, { "userNames", name } });
    }

    // What the rules say of the batch: applied without them, then judged as the client's batch.
    bool rulesAllow(const Actor& actor, const QList<WriteOperation>& batch)
    {
        QList<DocumentChange> changes;
        try {
            changes = core.write(Actor::backend(), batch);
        } catch (const CloudError&) {
            return false;
        }
        const RuleContext context(store, actor, now, changes);
        return std::all_of(context.changes().cbegin(), context.changes().cend(),
            [&](const DocumentChange& change) { return rules.mayWrite(context, change); });
    }

    CountingSqliteStore store;
    FunctionRegistry functions;
    AccessRules rules { AccessRules::Mode::app };
    BackendCore core { store, functions, [] { return now; } };
};

TEST(WritePrecheckTest, agreesWithTheRulesOnEveryBatch)
{
    const struct {
        const char* name;
        Actor actor;
        QList<WriteOperation> batch;
        bool allowed;
        // False where the stored documents alone show that the rules refuse.
        bool attempted;
    } cases[] = {
        { "one's own document removed and set again", member,
            { remove("users", "member"), Fixture::user("member", "member", "new name") }, true, true },
        { "the team removed and set again by its administrator", admin,
            { remove("teams", "T"), set("teams", "T", Fixture::team("Renamed")) }, true, true },
        { "one's own document set, removed and set again", member,
            { Fixture::user("member", "member", "a"), remove("users", "member"),
                Fixture::user("member", "member", "b") },
            true, true },
        { "one's own document removed", member, { remove("users", "member") }, false, false },
        { "one's own document set and then removed", member,
            { Fixture::user("member", "member", "a"), remove("users", "member") }, false, false },
        { "removed, set again, removed", member,
            { remove("users", "member"), Fixture::user("member", "member"), remove("users", "member") }, false, false },
        { "the team removed by its administrator", admin, { remove("teams", "T") }, false, false },
        { "the team removed and set again by a member", member,
            { remove("teams", "T"), set("teams", "T", Fixture::team("Mine")) }, false, true },
        { "another account's document removed and set again", stranger,
            { remove("users", "member"), Fixture::user("member", "member", "taken") }, false, false },
        { "one's own document updated", member, { update("users", "member", { { "userNames", "x" } }) }, true, true },
        { "the team renamed by a stranger", stranger, { update("teams", "T", { { "name", "Theirs" } }) }, false,
            false },
        { "an invitation accepted by its invitee's address spelled otherwise", invitee, Fixture::acceptance("invitee"),
            true, true },
        { "someone else's invitation accepted", stranger, Fixture::acceptance("stranger"), false, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture fixture;
        const bool precheck = fixture.rules.mayAttempt(fixture.store, c.actor, c.batch);
        EXPECT_EQ(fixture.rulesAllow(c.actor, c.batch), c.allowed);
        EXPECT_EQ(precheck, c.attempted);
        EXPECT_TRUE(precheck || !c.allowed) << "the precheck turned away a batch the rules allow";
    }
}

} // namespace
