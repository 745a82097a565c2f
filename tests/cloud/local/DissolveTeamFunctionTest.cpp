// The dissolve function on the backend core over a real SQLite store, with a fixed clock: the
// notices it queues, the queued invitation e-mails it removes, the period it reports, and the
// logo that must outlive a failed commit.

#include "support/ScopedTimeZone.h"

#include "cloud/BackendNames.h"
#include "cloud/CloudError.h"
#include "cloud/local/BackendCore.h"
#include "cloud/local/DissolutionNotice.h"
#include "cloud/local/DissolveTeamFunction.h"
#include "cloud/local/SqliteStore.h"
#include "cloud/local/StoragePath.h"
#include "common/AppConstants.h"
#include "common/Formatters.h"
#include "services/InvitationData.h"
#include "services/InvitationEmail.h"
#include "services/RecordId.h"
#include "services/TeamData.h"
#include "services/UserData.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <functional>

namespace Collection = AppConstants::FirestoreCollection;
using namespace cloud;
using namespace cloud::local;

namespace {

// The real store, whose commit can be made to fail once: the write-ahead work is done, only the
// final step is refused, as when the disk fills up at that moment.
class CommitFailingStore final : public DocumentStore {
public:
    // Reads and writes go straight to the real store; only the two commit steps below behave
    // differently.
    std::optional<ValueMap> load(const QString& c, const QString& id) override { return m_real.load(c, id); }
    void store(const QString& c, const QString& id, const ValueMap& data) override { m_real.store(c, id, data); }
    void remove(const QString& c, const QString& id) override { m_real.remove(c, id); }
    QList<DocumentSnapshot> query(const Query& q) override { return m_real.query(q); }
    void begin() override { m_real.begin(); }
    // As a server does with a notice past its recipient's mail limit.
    void prepareCommit() override
    {
        // Runs after the function has queued its notices and before the commit, so the answer can
        // still name those who lost theirs. The query returns a list of its own, which removals
        // during the loop do not disturb.
        for (const DocumentSnapshot& mail : m_real.query(Query(Collection::mail))) {
            // A mail whose recipient is missing or is not a text is passed over and stays queued.
            const Value* to = mail.field(QStringLiteral("to"));
            if (to && to->string() && leaveOutMailTo.contains(*to->string()))
                m_real.remove(Collection::mail, mail.id);
        }
    }
    void commit() override
    {
        // The flag is cleared before the throw, so just one commit fails and the next goes
        // through. The real commit is not reached, which leaves the transaction open for
        // rollback().
        if (failNextCommit) {
            failNextCommit = false;
            throw CloudError::database(CloudError::unavailable, QStringLiteral("disk full"));
        }
        m_real.commit();
    }
    void rollback() override { m_real.rollback(); }

    // Hits the next commit whoever makes it, including that of put(), so a test has to set it
    // after its documents are written.
    bool failNextCommit = false;
    // Compared with the whole recipient address. Unlike the flag above it stays in force until it
    // is changed.
    QStringList leaveOutMailTo;

private:
    // An in-memory database, so each test starts with an empty one of its own.
    SqliteStore m_real { QStringLiteral(":memory:") };
};

// An empty email means that putMember() creates no account. A missing language means that the user
// document names none, which the tests expect to be answered in Japanese.
struct Member {
    QString uid;
    QString email;
    std::optional<QString> language;
};

class DissolveFunction : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The logo files live in this directory; without it the function would be given a useless
        // root path.
        ASSERT_TRUE(files.isValid());
        registry.registerFunction(
            BackendNames::dissolveTeamFunction, [this](FunctionContext& context, const ValueMap& data) {
                // The function gets the temporary directory as its file root and a lookup for
                // addresses. The lookup answers from `accounts`, not from the user documents, so a
                // test can make the two disagree.
                return DissolveTeamFunction::run(context, data, files.path(), [this](const QString& uid) {
                    // A uid without an account gives no address at all rather than an empty one.
                    return accounts.contains(uid) ? std::optional<QString>(accounts.value(uid)) : std::nullopt;
                });
            });
    }

    // Writes to the store directly in a transaction of its own, past the core and its rules, so a
    // test can also store documents that the app itself would not write.
    void put(const QString& collection, const QString& id, const ValueMap& data)
    {
        store.begin();
        store.store(collection, id, data);
        store.commit();
    }

    // The account with the member's address, and the member's user document.
    void putMember(const Member& member, const QString& team)
    {
        // A member without an address still gets a user document below, just no account.
        if (!member.email.isEmpty())
            accounts.insert(member.uid, member.email);
        UserData user(member.uid, member.email, now);
        user.teamId = team;
        user.teamRole = TeamRole::member;
        user.selectedLanguage = member.language;
        // Stored under the uid, so a second call for the same member moves that user to the other
        // team.
        put(Collection::users, member.uid, user.encode());
    }

    // A team whose administrators come first in `members`, the first of them the primary one.
    QString putTeam(const QList<Member>& members, int admins, const QString& name = QStringLiteral("Blue <Team>"))
    {
        const QString teamId = newRecordId();
        // Needs at least one member, because the first one is taken as the creator.
        TeamData team = TeamData::create(teamId, name, members.first().uid, now);
        // Both lists are rebuilt from `members`, so they are emptied first and nothing that
        // create() put there can be listed twice.
        team.adminIds.clear();
        team.memberIds.clear();
        for (qsizetype i = 0; i < members.size(); ++i) {
            // Administrators are members as well: with seven members and `admins` = 2, the first
            // two uids are in both lists and the other five only among the members.
            if (i < admins)
                team.adminIds.append(members[i].uid);
            team.memberIds.append(members[i].uid);
            putMember(members[i], teamId);
        }
        put(Collection::teams, teamId, team.encode());
        return teamId;
    }

    Value dissolve(const QString& caller, const QString& teamId)
    {
        QList<DocumentChange> changes;
        // The caller is known by uid alone, with no address. The changes of the call are dropped,
        // since the tests look at the stored documents instead.
        return core.call(Actor { .uid = caller, .email = {} }, BackendNames::dissolveTeamFunction,
            { { QStringLiteral("teamId"), teamId } }, changes);
    }

    QList<DocumentSnapshot> all(const QString& collection) { return store.query(Query(collection)); }

    QString logoFile(const QString& teamId)
    {
        const QString path = StoragePath::resolve(files.path(), BackendNames::teamLogoPath(teamId), true);
        QFile file(path);
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // Any content would do; the tests only ask whether the file exists.
        file.write("jpeg");
        return path;
    }

    // The account store's addresses by uid.
    QHash<QString, QString> accounts;
    // Declared before `now`, which is built as a local time and therefore has to find the zone
    // already set.
    ScopedTimeZone zone { "Asia/Tokyo" };
    // Noon in Tokyo. The core asks for it through a lambda at each use, so a test can change the
    // time after the core is built.
    QDateTime now = QDateTime(QDate(2026, 5, 20), QTime(12, 0));
    QTemporaryDir files;
    CommitFailingStore store;
    FunctionRegistry registry;
    // Comes last because it works on the store, the registry and the time above.
    BackendCore core { store, registry, [this] { return now; } };
};

// The three cover a language that is named, one that is missing, and one stored under its own name
// in its own script.
const Member primary { QStringLiteral("uid-primary"), QStringLiteral("primary@example.com"),
    QStringLiteral("English") };
const Member second { QStringLiteral("uid-second"), QStringLiteral("second@example.com"), std::nullopt };
const Member chinese { QStringLiteral("uid-chinese"), QStringLiteral("chinese@example.com"), QStringLiteral("中文") };

} // namespace

TEST_F(DissolveFunction, QueuesOneNoticePerMemberInTheMembersLanguage)
{
    // Its language is none that the app knows, so the notice is expected in Japanese, as for a
    // member who names none.
    const Member unknownLanguage { QStringLiteral("uid-x"), QStringLiteral("x@example.com"),
        QStringLiteral("Klingon") };
    const Member noAddress { QStringLiteral("uid-none"), QString(), QStringLiteral("English") };
    const Member moved { QStringLiteral("uid-moved"), QStringLiteral("moved@example.com"), std::nullopt };
    const Member forged { QStringLiteral("uid-forged"), QStringLiteral("forged@example.com"), std::nullopt };
    // All seven are listed in the team, the first two as administrators. The documents of two of
    // them are then changed behind the team's back.
    const QString teamId = putTeam({ primary, second, chinese, unknownLanguage, noAddress, moved, forged }, 2);
    // A stale member id: that user is in another team by now and hears nothing of this one.
    putMember(moved, newRecordId());
    // A user document naming somebody else's address: the notice goes to the account's own.
    UserData forgedUser(forged.uid, QStringLiteral("victim@example.com"), now);
    // Still a proper member of this team, so only the address in the document is wrong and the
    // notice has to be sent.
    forgedUser.teamId = teamId;
    forgedUser.teamRole = TeamRole::member;
    put(Collection::users, forged.uid, forgedUser.encode());

    const Value result = dissolve(primary.uid, teamId);
    // Only the member without an address is left without a notice; known by uid alone.
    EXPECT_EQ(result.map()->value(QStringLiteral("unnotifiedMembers")), Value(ValueList { Value("uid-none") }));

    // Keyed by recipient, because the order in which the store returns the mails does not matter
    // here.
    QHash<QString, ValueMap> messages;
    for (const DocumentSnapshot& mail : all(Collection::mail)) {
        messages.insert(*mail.field(QStringLiteral("to"))->string(), *mail.field(QStringLiteral("message"))->map());
        EXPECT_EQ(*mail.field(QStringLiteral("teamId"))->string(), teamId);
    }
    // Seven listed ids, less the one without an address and the one who has moved to another team.
    EXPECT_EQ(messages.size(), 5);
    EXPECT_FALSE(messages.contains(QStringLiteral("victim@example.com")));
    const QList<std::pair<Member, AppLanguage>> expected = {
        { primary, AppLanguage::english },
        { second, AppLanguage::japanese },
        { chinese, AppLanguage::chinese },
        { unknownLanguage, AppLanguage::japanese },
        { forged, AppLanguage::japanese },
    };
    // The expected texts come from DissolutionNotice itself; this test is about who gets which
    // language, and the wording is checked in a test of its own.
    for (const auto& [member, language] : expected) {
        SCOPED_TRACE(member.email.toStdString());
        ASSERT_TRUE(messages.contains(member.email));
        const ValueMap message = messages.value(member.email);
        // Subject, text and html, and nothing else.
        EXPECT_EQ(message.keys().size(), 3);
        // The team name contains angle brackets on purpose: subject and plain text carry it
        // unchanged, while the html further down has to escape it.
        EXPECT_EQ(*cloud::valueAt(message, QStringLiteral("subject")).string(),
            DissolutionNotice::subject(language, "Blue <Team>"));
        EXPECT_EQ(*cloud::valueAt(message, QStringLiteral("text")).string(),
            DissolutionNotice::textBody(language, "Blue <Team>"));
        EXPECT_TRUE(
            cloud::valueAt(message, QStringLiteral("html")).string()->contains(QStringLiteral("Blue &lt;Team&gt;")));
    }
}

// A notice the store leaves out before the commit (a server past the recipient's mail limit) is
// not claimed as queued.
TEST_F(DissolveFunction, TheAnswerNamesTheMembersWhoseNoticeTheStoreLeftOut)
{
    const QString teamId = putTeam({ primary, second, chinese }, 1);
    // Set after the team is stored; the function queues all three notices, and the store then
    // takes this one out before the commit.
    store.leaveOutMailTo = QStringList { second.email };
    const Value result = dissolve(primary.uid, teamId);
    // This member has an address and is named by it, whereas one without an address is named by
    // uid.
    EXPECT_EQ(result.map()->value(QStringLiteral("unnotifiedMembers")), Value(ValueList { Value(second.email) }));
    // The other two notices are still committed: a mail left out does not make the dissolution
    // fail.
    EXPECT_EQ(all(Collection::mail).size(), 2);
}

// The team is gone at once for every member: the notice says so and names no day of further use.
TEST_F(DissolveFunction, NoticeTextsNameTheTeamAndNoDayOfFurtherUse)
{
    // Language, full subject, and the phrase in the body that says the team can no longer be used.
    const QList<std::tuple<AppLanguage, QString, QString>> cases = {
        { AppLanguage::japanese, QStringLiteral("【Quibly】チーム「Blue」解散のお知らせ"),
            QStringLiteral("すでにご利用いただけなくなっています") },
        { AppLanguage::english, QStringLiteral("[Quibly] The team \"Blue\" has been dissolved"),
            QStringLiteral("are no longer available") },
        { AppLanguage::chinese, QStringLiteral("【Quibly】团队“Blue”已解散"), QStringLiteral("已无法再使用") },
    };
    for (const auto& [language, subject, gone] : cases) {
        SCOPED_TRACE(toRaw(language).toStdString());
        EXPECT_EQ(DissolutionNotice::subject(language, QStringLiteral("Blue")), subject);
        // The plain and the html body have to meet the same conditions in each language.
        for (const QString& body : { DissolutionNotice::textBody(language, QStringLiteral("Blue")),
                 DissolutionNotice::htmlBody(language, QStringLiteral("Blue")) }) {
            EXPECT_TRUE(body.contains(gone)) << body.toStdString();
            EXPECT_TRUE(body.contains(QStringLiteral("Blue")));
            // Four digits in a row would be a year; the other alternatives are the phrases for use
            // until some day in the three languages. The team name used here must therefore hold
            // no such digits itself.
            EXPECT_FALSE(body.contains(QRegularExpression(QStringLiteral("\\d{4}|までご利用|until|继续使用至"))))
                << body.toStdString();
        }
    }
}

TEST_F(DissolveFunction, RemovesEveryInvitationOfTheTeamWithItsQueuedMail)
{
    const QString teamId = putTeam({ primary, second }, 1);
    const QString otherTeam = putTeam({ chinese }, 1);
    // Stores an invitation and its queued mail under the same id, which lets the test compare both
    // collections with one id at the end.
    const auto invite = [&](const QString& team, const QString& email, InvitationStatus status) {
        InvitationData invitation
            = InvitationData::create(newRecordId(), email, team, primary.uid, TeamRole::member, now);
        // The invitation is created first and then given the status the case needs.
        invitation.status = status;
        put(Collection::invitations, invitation.invitationId, invitation.encode());
        put(Collection::mail, invitation.invitationId,
            makeInvitationMail(email, QStringLiteral("Blue"), primary.email, TeamRole::member, invitation.expiresAt));
        return invitation.invitationId;
    };
    // Pending, accepted and declined ones are all included, because the status must make no
    // difference to the removal.
    invite(teamId, QStringLiteral("a@example.com"), InvitationStatus::pending);
    invite(teamId, QStringLiteral("b@example.com"), InvitationStatus::pending);
    invite(teamId, QStringLiteral("c@example.com"), InvitationStatus::accepted);
    invite(teamId, QStringLiteral("e@example.com"), InvitationStatus::declined);
    // The counterpart: an invitation to another team, which has to survive together with its mail.
    const QString elsewhere = invite(otherTeam, QStringLiteral("d@example.com"), InvitationStatus::pending);

    dissolve(primary.uid, teamId);

    // The dissolution notices for this team are in the same collection by now, so the invitation
    // mails are picked out by how their subject begins.
    QStringList invitationMails;
    for (const DocumentSnapshot& mail : all(Collection::mail)) {
        if (cloud::valueAt(*mail.field(QStringLiteral("message"))->map(), QStringLiteral("subject"))
                .string()
                ->startsWith(InvitationEmail::subject(QStringLiteral("Blue"))))
            invitationMails.append(mail.id);
    }
    // A single id is left, which also shows that the other team's mail was not removed.
    EXPECT_EQ(invitationMails, QStringList { elsewhere });
    QStringList invitationsLeft;
    for (const DocumentSnapshot& invitation : all(Collection::invitations))
        invitationsLeft.append(invitation.id);
    EXPECT_EQ(invitationsLeft, QStringList { elsewhere });
}

TEST_F(DissolveFunction, PeriodEndLiesAfterNowWhenSeveralPeriodsWentBy)
{
    struct Case {
        const char* name;
        QDateTime periodStart;
        int anchorDay;
        QDateTime expectedEnd;
        // Noon on 20 May unless a case says otherwise. The last case sets midnight, to fall
        // exactly on the end of a period.
        QDateTime now = QDateTime(QDate(2026, 5, 20), QTime(12, 0));
    };
    // From 10 January the periods end on the 10th of February, March, April and May, all before 20
    // May, so the answer is 10 June. With the 31st as anchor, shorter months must not wear the day
    // down: May ends on the 31st again. In the last case the period from 20 April ends exactly now
    // and counts as over, so the next end, 20 June, is reported.
    const QList<Case> cases = {
        { "current period", QDateTime(QDate(2026, 5, 10), QTime(0, 0)), 10,
            QDateTime(QDate(2026, 6, 10), QTime(0, 0)) },
        { "one period ago", QDateTime(QDate(2026, 4, 10), QTime(0, 0)), 10,
            QDateTime(QDate(2026, 6, 10), QTime(0, 0)) },
        { "four periods ago", QDateTime(QDate(2026, 1, 10), QTime(0, 0)), 10,
            QDateTime(QDate(2026, 6, 10), QTime(0, 0)) },
        { "years ago, anchor on the 31st", QDateTime(QDate(2023, 1, 31), QTime(0, 0)), 31,
            QDateTime(QDate(2026, 5, 31), QTime(0, 0)) },
        { "two periods ago, the second ending exactly now", QDateTime(QDate(2026, 3, 20), QTime(0, 0)), 20,
            QDateTime(QDate(2026, 6, 20), QTime(0, 0)), QDateTime(QDate(2026, 5, 20), QTime(0, 0)) },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // A new team for each case, since the dissolution removes it.
        const QString teamId = putTeam({ primary }, 1);
        // The team is read back and stored again with the period of the case, leaving its other
        // fields as putTeam() wrote them.
        TeamData team = *TeamData::decode(*store.load(Collection::teams, teamId));
        team.currentPeriodStart = test.periodStart;
        team.billingAnchorDay = test.anchorDay;
        put(Collection::teams, teamId, team.encode());
        // Takes effect in the call below, because the core reads the time through its lambda.
        now = test.now;
        const Value result = dissolve(primary.uid, teamId);
        // Compared as standard strings so that a failure prints both dates legibly.
        EXPECT_EQ(cloud::valueAt(*result.map(), QStringLiteral("periodEndDate")).string()->toStdString(),
            internetDateTimeFormatter(test.expectedEnd).toStdString());
    }
}

// The function reads the team document on its own: it must refuse exactly the documents the
// app's team record cannot read, and dissolve every other one.
TEST_F(DissolveFunction, RefusesTheTeamDocumentsTheAppCannotRead)
{
    struct Case {
        const char* name;
        // Works on the raw map, because a TeamData object could not hold a missing field or a
        // value of the wrong kind.
        std::function<void(ValueMap&)> spoil;
        bool readable;
    };
    // Optional fields may be absent or null, but one that is present must be of the right kind.
    // Numbers are strict as well: an anchor day of 1.0 is refused although it is a whole number.
    const QList<Case> cases = {
        { "as written", [](ValueMap&) {}, true },
        { "no logo, prompt null",
            [](ValueMap& team) {
                // One optional field is removed and the other set to null, so both ways of having
                // no value are covered.
                team.remove(TeamData::Key::logoURL);
                team.insert(TeamData::Key::customPrompt, Value());
            },
            true },
        { "no createdAt", [](ValueMap& team) { team.remove(TeamData::Key::createdAt); }, false },
        { "name null", [](ValueMap& team) { team.insert(TeamData::Key::name, Value()); }, false },
        { "logo of another kind", [](ValueMap& team) { team.insert(TeamData::Key::logoURL, Value(qint64(1))); },
            false },
        { "a number among the admins",
            [](ValueMap& team) {
                // The caller stays in the list, so the refusal is due to the number beside it and
                // not to missing rights.
                team.insert(TeamData::Key::adminIds, Value(ValueList { Value(primary.uid), Value(qint64(2)) }));
            },
            false },
        { "anchor day as a double", [](ValueMap& team) { team.insert(TeamData::Key::billingAnchorDay, Value(1.0)); },
            false },
        { "period start as text",
            [](ValueMap& team) { team.insert(TeamData::Key::currentPeriodStart, Value("2026-05-01T00:00:00Z")); },
            false },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const QString teamId = putTeam({ primary }, 1);
        ValueMap team = *store.load(Collection::teams, teamId);
        test.spoil(team);
        put(Collection::teams, teamId, team);
        // Ties the table to the app's own decoder: should that become stricter or looser, the test
        // stops here instead of comparing the function with an outdated expectation.
        ASSERT_EQ(TeamData::decode(team).has_value(), test.readable);

        // Stays empty when the call succeeds, so success and the kind of refusal can both be
        // checked after the try block.
        std::optional<int> refusal;
        try {
            dissolve(primary.uid, teamId);
        } catch (const CloudError& error) {
            refusal = error.code();
        }
        if (test.readable) {
            EXPECT_FALSE(refusal);
            EXPECT_FALSE(store.load(Collection::teams, teamId));
        } else {
            // A refused document is left as it was; the team must still be there.
            EXPECT_EQ(refusal, std::optional<int>(CloudError::failedPrecondition));
            EXPECT_TRUE(store.load(Collection::teams, teamId));
        }
    }
}

TEST_F(DissolveFunction, LogoIsDeletedOnlyAfterTheCommitSucceeded)
{
    const QString teamId = putTeam({ primary, second }, 1);
    const QString logo = logoFile(teamId);

    // Set only now, because storing the team above commits too and would have used up the flag.
    store.failNextCommit = true;
    // The store reports `unavailable`, which the core does not run again, so the error reaches the
    // caller even though the next commit would succeed.
    EXPECT_THROW(dissolve(primary.uid, teamId), CloudError);
    // Team, logo and mail queue are as before the call. A logo deleted ahead of the commit would
    // be lost for a team that still exists, since a rollback does not bring files back.
    EXPECT_TRUE(store.load(Collection::teams, teamId));
    EXPECT_TRUE(QFile::exists(logo));
    EXPECT_TRUE(all(Collection::mail).isEmpty());

    // The flag has cleared itself, so the same call now goes through and removes both the team and
    // its logo.
    dissolve(primary.uid, teamId);
    EXPECT_FALSE(store.load(Collection::teams, teamId));
    EXPECT_FALSE(QFile::exists(logo));
}
