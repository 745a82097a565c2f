// Every team operation tests its preconditions in a fixed order and throws the first failing
// one before it changes anything.

#include "support/services/TeamTestSupport.h"

#include "services/TeamError.h"
#include "services/TeamServiceIds.h"

using namespace TeamTest;

namespace {

// The uids exist only after a case has signed up its accounts, while the table of cases is built
// once. The operations therefore receive them as an argument when they run.
struct Ids {
    QString primary;
    QString secondAdmin;
    QString member;
};

enum class Caller { nobody, primary, secondAdmin, member };

using Operation = std::function<QCoro::Task<>(TeamService&, const Ids&)>;

// One row describes who calls, what the service knows at that moment, the call itself and the
// refusal it must end in. Several rows break more than one precondition at once, so that the
// expected value shows which one is tested first.
struct GuardCase {
    const char* name;
    Caller caller;
    // True when the service watches the stored team. The team is in the database in either case,
    // so false means that the service has no current team, not that no team exists.
    bool inTeam;
    // Decides whether the second account is stored as an administrator or as a plain member.
    bool twoAdmins;
    // Hands the caller's stored user record, which names the team, to the World. It is set apart
    // from inTeam because createTeam must refuse on the strength of the record even while no team
    // is being watched.
    bool userRecordHasTeam;
    Operation operation;
    TeamError::Case expected;
};

// Adapters so that every operation reads as a Task<>.
QCoro::Task<> create(TeamService& s, QString name)
{
    co_await s.createTeam(name);
}
QCoro::Task<> leave(TeamService& s)
{
    co_await s.leaveTeam();
}
QCoro::Task<> removeUser(TeamService& s, QString id)
{
    // The id is a by-value parameter, so the coroutine frame holds its own copy for as long as the
    // task lives. A reference could outlast the string the lambda passed in.
    co_await s.removeMember(id);
}
QCoro::Task<> promote(TeamService& s, QString id)
{
    co_await s.promoteToAdmin(id);
}
QCoro::Task<> demote(TeamService& s, QString id)
{
    co_await s.demoteToMember(id);
}
QCoro::Task<> rename(TeamService& s, QString name)
{
    co_await s.updateTeamName(name);
}
QCoro::Task<> prompt(TeamService& s)
{
    co_await s.updateCustomPrompt(QStringLiteral("Be brief."));
}
QCoro::Task<> upload(TeamService& s)
{
    // These bytes are no real JPEG. The rows that use this adapter expect a refusal before the
    // content matters.
    co_await s.uploadLogo(QByteArray("jpeg"));
}
QCoro::Task<> unlogo(TeamService& s)
{
    co_await s.deleteLogo();
}
QCoro::Task<> invite(TeamService& s)
{
    co_await s.inviteMember(QStringLiteral("x@example.com"), TeamRole::member);
}
QCoro::Task<> dissolve(TeamService& s)
{
    co_await s.dissolveTeam();
}

using E = TeamError::Case;
using C = Caller;

// Built on the first call and then shared. The lambdas capture nothing and get the service and ids
// from the caller, so one table serves a new World for each row.
const QList<GuardCase>& cases()
{
    // Rows with two faults fix the order of the tests. "create while in a team, blank name"
    // expects alreadyInTeam, so membership comes before the name. "remove self as member" expects
    // notAdmin, so the role comes before the self check. "demote a member with one admin" expects
    // lastAdminCannotDemote although the target is no administrator either, so the count of
    // administrators comes before the target's role.
    static const QList<GuardCase> table = {
        // createTeam: signed in, alreadyInTeam, invalidTeamName
        { "create signed out", C::nobody, false, false, false, [](auto& s, auto&) { return create(s, " \t"); },
            E::notAuthenticated },
        { "create while in a team, blank name", C::primary, false, false, true,
            [](auto& s, auto&) { return create(s, " \t"); }, E::alreadyInTeam },
        { "create with spaces and tabs", C::primary, false, false, false,
            [](auto& s, auto&) { return create(s, " \t "); }, E::invalidTeamName },
        // The screens' rule: every Unicode space separator, not only the ASCII space.
        { "create with an ideographic space", C::primary, false, false, false,
            [](auto& s, auto&) { return create(s, QStringLiteral("\u3000")); }, E::invalidTeamName },
        // leaveTeam: signed in, in a team, lastAdmin
        { "leave signed out", C::nobody, true, false, false, [](auto& s, auto&) { return leave(s); },
            E::notAuthenticated },
        { "leave without team", C::member, false, false, false, [](auto& s, auto&) { return leave(s); }, E::noTeam },
        { "leave as only admin", C::primary, true, false, false, [](auto& s, auto&) { return leave(s); },
            E::lastAdmin },
        // removeMember: signed in, in a team, administrator, cannotRemoveSelf
        { "remove signed out", C::nobody, true, false, false, [](auto& s, auto& i) { return removeUser(s, i.member); },
            E::notAuthenticated },
        { "remove without team", C::primary, false, false, false,
            [](auto& s, auto& i) { return removeUser(s, i.member); }, E::noTeam },
        { "remove self as member", C::member, true, false, false,
            [](auto& s, auto& i) { return removeUser(s, i.member); }, E::notAdmin },
        { "remove self as admin", C::primary, true, false, false,
            [](auto& s, auto& i) { return removeUser(s, i.primary); }, E::cannotRemoveSelf },
        // promoteToAdmin: signed in, in a team, administrator
        { "promote signed out", C::nobody, true, false, false, [](auto& s, auto& i) { return promote(s, i.member); },
            E::notAuthenticated },
        { "promote without team", C::primary, false, false, false,
            [](auto& s, auto& i) { return promote(s, i.member); }, E::noTeam },
        { "promote as member", C::member, true, false, false, [](auto& s, auto& i) { return promote(s, i.member); },
            E::notAdmin },
        // demoteToMember: signed in, in a team, administrator, lastAdminCannotDemote, notAnAdmin
        { "demote as member", C::member, true, true, false, [](auto& s, auto& i) { return demote(s, i.secondAdmin); },
            E::notAdmin },
        { "demote a member with one admin", C::primary, true, false, false,
            [](auto& s, auto& i) { return demote(s, i.member); }, E::lastAdminCannotDemote },
        { "demote self as only admin", C::primary, true, false, false,
            [](auto& s, auto& i) { return demote(s, i.primary); }, E::lastAdminCannotDemote },
        { "demote a non-admin with two admins", C::secondAdmin, true, true, false,
            [](auto& s, auto& i) { return demote(s, i.member); }, E::notAnAdmin },
        // updateTeamName: signed in, in a team, administrator, invalidTeamName
        { "rename as member with blank name", C::member, true, false, false,
            [](auto& s, auto&) { return rename(s, "  "); }, E::notAdmin },
        { "rename with spaces and tabs", C::primary, true, false, false,
            [](auto& s, auto&) { return rename(s, "\t \t"); }, E::invalidTeamName },
        { "rename with no-break and ideographic spaces", C::primary, true, false, false,
            [](auto& s, auto&) { return rename(s, QStringLiteral("\u00a0\t\u3000")); }, E::invalidTeamName },
        { "rename signed out", C::nobody, true, false, false, [](auto& s, auto&) { return rename(s, ""); },
            E::notAuthenticated },
        // updateCustomPrompt, uploadLogo, deleteLogo: signed in, in a team, administrator
        { "prompt without team", C::primary, false, false, false, [](auto& s, auto&) { return prompt(s); }, E::noTeam },
        { "prompt as member", C::member, true, false, false, [](auto& s, auto&) { return prompt(s); }, E::notAdmin },
        { "upload signed out", C::nobody, true, false, false, [](auto& s, auto&) { return upload(s); },
            E::notAuthenticated },
        { "upload as member", C::member, true, false, false, [](auto& s, auto&) { return upload(s); }, E::notAdmin },
        { "delete logo without team", C::primary, false, false, false, [](auto& s, auto&) { return unlogo(s); },
            E::noTeam },
        { "delete logo as member", C::member, true, false, false, [](auto& s, auto&) { return unlogo(s); },
            E::notAdmin },
        // inviteMember: in a team only
        { "invite signed out without team", C::nobody, false, false, false, [](auto& s, auto&) { return invite(s); },
            E::noTeam },
        // dissolveTeam: signed in, in a team, notPrimaryAdmin
        { "dissolve signed out", C::nobody, true, false, false, [](auto& s, auto&) { return dissolve(s); },
            E::notAuthenticated },
        { "dissolve without team", C::primary, false, false, false, [](auto& s, auto&) { return dissolve(s); },
            E::noTeam },
        { "dissolve as second admin", C::secondAdmin, true, true, false, [](auto& s, auto&) { return dissolve(s); },
            E::notPrimaryAdmin },
        { "dissolve as member", C::member, true, false, false, [](auto& s, auto&) { return dissolve(s); },
            E::notPrimaryAdmin },
    };
    return table;
}

// Adds up the counters of nine kinds of cloud call, so that an equal total before and after shows
// that a refused operation made none of them. getDocument and addDocumentListener are not in the
// sum: a watched team loads its members through getDocument at its own pace, and that may not
// disturb the comparison.
int hostedCalls(const cloud::FaultInjector& faults)
{
    int total = 0;
    for (cloud::CloudCall call :
        { cloud::CloudCall::commit, cloud::CloudCall::setDocument, cloud::CloudCall::updateDocument,
            cloud::CloudCall::deleteDocument, cloud::CloudCall::getDocuments, cloud::CloudCall::upload,
            cloud::CloudCall::downloadUrl, cloud::CloudCall::deleteFile, cloud::CloudCall::callFunction })
        total += faults.callCount(call);
    return total;
}

} // namespace

TEST(TeamServiceGuards, FirstFailingPreconditionIsThrownAndNothingChanges)
{
    for (const GuardCase& guard : cases()) {
        SCOPED_TRACE(guard.name);
        // A new World per row keeps accounts, call counters, injected failures and the error
        // sentence of one case out of the next.
        World world;
        const Account primary = world.signUp(QStringLiteral("primary@example.com"));
        const Account second = world.signUp(QStringLiteral("second@example.com"));
        const Account member = world.signUp(QStringLiteral("member@example.com"));
        const Ids ids { primary.uid, second.uid, member.uid };
        // Caller::nobody falls through to the primary account. The setup below needs a signed-in
        // user, and the sign-out follows once it is done.
        const Account caller = guard.caller == C::secondAdmin ? second : guard.caller == C::member ? member : primary;

        world.signIn(caller);
        // The second account moves between the two lists, so both layouts store three people: one
        // administrator with two members, or two with one. The member count at the end of the loop
        // relies on this.
        const QList<Account> admins = guard.twoAdmins ? QList<Account> { primary, second } : QList<Account> { primary };
        const QList<Account> members = guard.twoAdmins ? QList<Account> { member } : QList<Account> { second, member };
        const QString teamId = world.storeTeam(admins, members);
        if (guard.inTeam) {
            world.watch(teamId);
            // An earlier failure sentence that no refused operation may clear.
            world.faults->failNext(cloud::CloudCall::updateDocument, 1, unavailable());
            // Only an administrator gets past the guard of updateCustomPrompt and reaches the
            // hosted call that is set to fail. The primary administrator therefore signs in for
            // this one call, and the row's own caller comes back afterwards.
            world.signIn(primary);
            // The call has to fail here, for otherwise the injected failure would stay pending and
            // there would be no sentence to preserve.
            ASSERT_TRUE(failureOf(world.team.updateCustomPrompt(QStringLiteral("x"))));
            world.signIn(caller);
        }
        if (guard.userRecordHasTeam) {
            world.userData = world.user(caller.uid);
            // Makes sure that the stored record really names a team; without it the row could not
            // lead to alreadyInTeam.
            ASSERT_TRUE(world.userData->teamId);
        }
        // Signing out comes last because the steps above act as a signed-in user. The team being
        // watched stays in place, so "signed out" can be told apart from "without team".
        if (guard.caller == C::nobody)
            world.signOut();

        // These values are taken after the setup, so the failure provoked above is part of the
        // starting state and not counted as a change.
        const std::optional<TeamData> teamBefore = world.team.currentTeam();
        const std::optional<QString> messageBefore = world.team.errorMessage();
        const int callsBefore = hostedCalls(*world.faults);
        bool loadingSeen = false;
        // The flag is set on any emission whatever its value, so even a short switch on and off
        // again during a refused call would show.
        QObject::connect(&world.team, &TeamService::isLoadingChanged, [&](bool) { loadingSeen = true; });

        // Only TeamError is caught. A cloud error or other exception leaves the block and fails
        // the test, so a guard that lets the call through to the backend does not pass unnoticed.
        try {
            await(guard.operation(world.team, ids));
            ADD_FAILURE() << "the operation succeeded";
        } catch (const TeamError& error) {
            EXPECT_EQ(error.value(), guard.expected) << error.localizedDescription().toStdString();
            // Both sides are made in the same interface language, so this comparison holds
            // whichever language is set.
            EXPECT_EQ(error.localizedDescription(), TeamError::description(guard.expected));
        }
        EXPECT_FALSE(loadingSeen);
        EXPECT_FALSE(world.team.isLoading());
        EXPECT_EQ(world.team.errorMessage(), messageBefore);
        EXPECT_EQ(world.team.currentTeam(), teamBefore);
        EXPECT_EQ(hostedCalls(*world.faults), callsBefore);
        // Some rows end signed out or as another user. Signing in as the primary administrator
        // gives the last read the same session in all rows.
        world.signIn(primary);
        // One or two administrators plus two or one members make three, so a removal, departure or
        // dissolution that slipped through would show here.
        EXPECT_EQ(world.storedTeam(teamId)->memberIds.size(), 3);
    }
}

TEST(TeamServiceGuards, ErrorTextsAndEquality)
{
    // The sentences are the Japanese ones, so this test needs Japanese as the interface language
    // when it runs.
    const QList<std::pair<TeamError::Case, QString>> texts = {
        { E::notAuthenticated, QStringLiteral("ログインが必要です") },
        { E::noTeam, QStringLiteral("チームに所属していません") },
        { E::notAdmin, QStringLiteral("管理者権限が必要です") },
        { E::notPrimaryAdmin, QStringLiteral("チームを解散できるのはチームを作成した管理者のみです") },
        { E::lastAdmin, QStringLiteral("最後の管理者は退出できません。他のメンバーを管理者に昇格させてください。") },
        { E::lastAdminCannotDemote,
            QStringLiteral("最後の管理者は降格できません。チームには最低1人の管理者が必要です。") },
        { E::notAnAdmin, QStringLiteral("対象のユーザーは管理者ではありません") },
        { E::cannotRemoveSelf,
            QStringLiteral("自分自身を削除することはできません。「チームを退出」を使用してください。") },
        { E::invalidTeamName, QStringLiteral("チーム名を入力してください") },
        { E::alreadyInTeam,
            QStringLiteral("既にチームに所属しています。現在のチームを退出してから作成してください。") },
    };
    for (const auto& [value, text] : texts) {
        EXPECT_EQ(TeamError(value).errorDescription(), text);
        EXPECT_EQ(TeamError(value), TeamError(value));
        // Equal errors must have equal hashes, or lookups in unordered containers would miss them.
        // Nothing is asked of the hashes of different errors, which may coincide.
        EXPECT_EQ(std::hash<TeamError>()(TeamError(value)), std::hash<TeamError>()(TeamError(value)));
    }
    EXPECT_FALSE(TeamError(E::noTeam) == TeamError(E::notAdmin));
}

// Ids go into document and file paths: only the exact 36-character form passes, with no
// line break before or after it.
TEST(TeamServiceIdsTest, OnlyAnExactUuidIsAnId)
{
    const QString id = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
    // Both letter cases pass. The line feed at the end needs its own row because a $ in a regular
    // expression also matches just before a final newline. left(35) is one character short, and
    // "/../x" after a good id would lead to another place if it were put into a path.
    const QList<std::pair<QString, bool>> cases = {
        { id, true },
        { id.toUpper(), true },
        { id + QLatin1Char('\n'), false },
        { QLatin1Char('\n') + id, false },
        { id + QStringLiteral("\r\n"), false },
        { id.left(35), false },
        { id + QStringLiteral("/../x"), false },
        { QString(), false },
    };
    for (const auto& [text, valid] : cases) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(TeamServiceIds::isUuid(text), valid);
    }
}
