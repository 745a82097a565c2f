// Who may read and write what: the operations the app makes and the ones nobody may make, as
// one table of (account, operation) -> allowed or denied, run against every backend.
#include "support/cloud/RulesWorld.h"

#include "cloud/BackendNames.h"
#include "common/MailAddress.h"
#include "services/FeedbackData.h"

#include <gtest/gtest.h>

using namespace cloud;
using namespace RulesTest;
using TestUtils::await;

namespace {

// One row of a table. The operation is a function rather than a ready task, so nothing runs until
// check has built a World for it. A row of several steps counts as allowed only when its last step
// has gone through. In a denied row the refusal must come from the step its name speaks of, so the
// steps before that have to succeed.
struct RuleCase {
    const char* name;
    bool allowed;
    std::function<QCoro::Task<>(World&)> operation;
};

// Only whether the read throws matters; the document itself is dropped. The strings are taken by
// value so that they live in the coroutine's frame while it is suspended, but db is a reference
// and must outlive the task.
QCoro::Task<> read(Database& db, QString collection, QString id)
{
    co_await db.getDocument(std::move(collection), std::move(id));
}

// The query is judged as it is asked: an answer with no documents still counts as allowed, because
// the result is dropped and only a thrown error marks a denial.
QCoro::Task<> queryOn(Database& db, QString collection, QString field, QString value)
{
    co_await db.getDocuments(Query(std::move(collection)).whereEqualTo(std::move(field), std::move(value)));
}

// No coroutine of its own: it hands on the task of queryOn, which has already taken over the moved
// strings, so nothing here has to stay alive.
QCoro::Task<> queryInvitations(Database& db, QString field, QString value)
{
    return queryOn(db, invitations, std::move(field), std::move(value));
}

// Asks for the file's address and not its bytes; being refused the address is what counts as not
// seeing the logo.
QCoro::Task<> downloadLogo(World& w, Who who)
{
    co_await w.at(who).files().downloadUrl(w.logoPath());
}

// The data names the team only. Who is calling follows from the client the call goes through, so
// the same call can be allowed for one account and denied for another.
QCoro::Task<> callDissolve(World& w, Who who)
{
    // WORKAROUND: g++ 12 rejects a braced map built inside a co_await expression.
    const ValueMap data { { QStringLiteral("teamId"), w.teamId } };
    co_await w.at(who).client->functions().call(BackendNames::dissolveTeamFunction, data);
}

// Adds the time of change that goes with an ordinary edit. Denied rows use it too, which keeps a
// missing updatedAt from being a possible reason for their refusal. The map is taken by value, so
// the caller's own is left as it was.
FieldUpdates stamped(FieldUpdates updates)
{
    updates.insert(QStringLiteral("updatedAt"), Value(QDateTime::currentDateTime()));
    return updates;
}

// The outsider stands for any owner in the rows about one's own document, while the member's
// document is the one others try to reach.
const RuleCase userCases[] = {
    { "owner changes its settings and counts its replies", true,
        [](World& w) {
            // The count goes up through an increment of 1 and is not set to a number, so the row
            // needs no knowledge of the count's present value.
            return w.db(Who::outsider)
                .updateDocument(users, w.uid(Who::outsider),
                    stamped({ { Key::User::replyTone, "casual" },
                        { Key::User::usageCount, FieldValue::increment(qint64(1)) } }));
        } },
    { "teammates read each other", true,
        [](World& w) -> QCoro::Task<> {
            // Both directions have to pass: if the first read throws, the second is never made and
            // the row fails.
            co_await read(w.db(Who::member), users, w.uid(Who::admin));
            co_await read(w.db(Who::admin), users, w.uid(Who::member));
        } },
    { "an outsider reads a member's document", false,
        [](World& w) { return read(w.db(Who::outsider), users, w.uid(Who::member)); } },
    { "an invitee reads a member's document", false,
        [](World& w) { return read(w.db(Who::invitee), users, w.uid(Who::member)); } },
    { "an outsider rewrites another user's usage count and role", false,
        [](World& w) {
            return w.db(Who::outsider)
                .updateDocument(users, w.uid(Who::member),
                    { { Key::User::usageCount, qint64(99) }, { Key::User::teamRole, "admin" } });
        } },
    { "an administrator rewrites a member's usage count", false,
        [](World& w) {
            return w.db(Who::admin)
                .updateDocument(users, w.uid(Who::member), { { Key::User::usageCount, qint64(99) } });
        } },
    { "a member makes itself administrator in its own document", false,
        [](World& w) {
            // The owner writes its own document with a time stamp, just as in the allowed first
            // row; the role is what makes the difference.
            return w.db(Who::member)
                .updateDocument(users, w.uid(Who::member), stamped({ { Key::User::teamRole, "admin" } }));
        } },
    { "an outsider names a team it is not a member of", false,
        [](World& w) {
            // The team exists and the role asked for is the lowest one, yet the team does not list
            // this account, and a user document may not claim otherwise.
            return w.db(Who::outsider)
                .updateDocument(users, w.uid(Who::outsider),
                    stamped({ { Key::User::teamId, w.teamId }, { Key::User::teamRole, "member" } }));
        } },
    { "an owner changes the e-mail address it was created with", false,
        [](World& w) {
            return w.db(Who::outsider)
                .updateDocument(users, w.uid(Who::outsider), { { Key::User::email, "x@example.com" } });
        } },
    { "an account creates another account's document", false,
        [](World& w) {
            // The document agrees with itself, since its id and the uid inside are both "someone".
            // What is wrong is that the account writing it has another uid.
            return w.db(Who::outsider)
                .setDocument(users, QStringLiteral("someone"), UserData("someone", "s@example.com").encode());
        } },
    { "an owner deletes its document", false,
        [](World& w) { return w.db(Who::outsider).deleteDocument(users, w.uid(Who::outsider)); } },
};

// The team here has one administrator and one plain member. Several rows come in pairs that differ
// only in who acts, so a change to one row should be checked against its partner.
const RuleCase teamCases[] = {
    { "a member reads the team", true, [](World& w) { return read(w.db(Who::member), teams, w.teamId); } },
    { "an outsider reads the team", false, [](World& w) { return read(w.db(Who::outsider), teams, w.teamId); } },
    { "an account creates a team of its own", true,
        [](World& w) { return w.db(Who::outsider).commit(Batch::teamCreation(newRecordId(), w.uid(Who::outsider))); } },
    { "an account creates a team listing someone else", false,
        [](World& w) {
            // The same id goes into the team's data and names its document, so the two agree. The
            // data is what create makes for its own creator, apart from the one foreign id
            // appended to memberIds.
            const QString id = newRecordId();
            TeamData team = TeamData::create(id, "Team", w.uid(Who::outsider), QDateTime::currentDateTime());
            team.memberIds.append(w.uid(Who::member));
            return w.db(Who::outsider).setDocument(teams, id, team.encode());
        } },
    { "the administrator renames, sets the prompt and the logo address", true,
        [](World& w) {
            return w.db(Who::admin)
                .updateDocument(teams, w.teamId,
                    stamped({ { Key::Team::name, "B" }, { Key::Team::customPrompt, "p" },
                        { Key::Team::logoURL, "file:///logo.jpg" } }));
        } },
    { "a member replaces the team's name", false,
        [](World& w) {
            // The same kind of change as the administrator's rename above, time stamp included, so
            // the acting account decides the outcome.
            return w.db(Who::member).updateDocument(teams, w.teamId, stamped({ { Key::Team::name, "mine" } }));
        } },
    { "a member replaces the team's adminIds", false,
        [](World& w) {
            // A plain list replaces the whole field: the administrator's id would be gone and the
            // member's would be the only one left.
            return w.db(Who::member)
                .updateDocument(teams, w.teamId, { { Key::Team::adminIds, ValueList { w.uid(Who::member) } } });
        } },
    { "a member counts a reply", true,
        [](World& w) {
            // Counting a reply is the one change to the team document that a member is allowed in
            // this table; the neighbouring rows refuse it the name, adminIds and the billing
            // anchor.
            return w.db(Who::member)
                .updateDocument(
                    teams, w.teamId, stamped({ { Key::Team::totalUsageCount, FieldValue::increment(qint64(1)) } }));
        } },
    { "a member moves the billing anchor", false,
        [](World& w) {
            return w.db(Who::member).updateDocument(teams, w.teamId, { { Key::Team::billingAnchorDay, qint64(1) } });
        } },
    { "an outsider adds itself to the team's adminIds", false,
        [](World& w) {
            // A union adds to a list without reading it first, so being unable to read the team
            // does not by itself keep an outsider from trying this. The write has to be refused in
            // its own right.
            return w.db(Who::outsider)
                .updateDocument(teams, w.teamId,
                    { { Key::Team::adminIds, FieldValue::arrayUnion({ w.uid(Who::outsider) }) },
                        { Key::Team::memberIds, FieldValue::arrayUnion({ w.uid(Who::outsider) }) } });
        } },
    { "the administrator adds an account to the members", false,
        [](World& w) {
            // Not even the administrator may put an account on the list directly. An account joins
            // by accepting an invitation, as the invitation table shows.
            return w.db(Who::admin)
                .updateDocument(
                    teams, w.teamId, { { Key::Team::memberIds, FieldValue::arrayUnion({ w.uid(Who::outsider) }) } });
        } },
    { "the administrator deletes the team document", false,
        [](World& w) { return w.db(Who::admin).deleteDocument(teams, w.teamId); } },
};

// In these rows the account behind w.db is the one acting, and the uid given to the batch is the
// one acted upon. Leaving and being removed use the same batch and differ only in that pair.
const RuleCase membershipCases[] = {
    { "a member leaves", true,
        [](World& w) { return w.db(Who::member).commit(Batch::membershipRemoval(w.uid(Who::member), w.teamId)); } },
    { "the only administrator leaves", false,
        [](World& w) { return w.db(Who::admin).commit(Batch::membershipRemoval(w.uid(Who::admin), w.teamId)); } },
    { "a member takes itself off the team but keeps naming it", false,
        [](World& w) {
            // Writes the team's half of a departure alone. The member's own document would go on
            // naming a team that no longer lists it, so the two changes must come in one commit.
            return w.db(Who::member)
                .updateDocument(
                    teams, w.teamId, { { Key::Team::memberIds, FieldValue::arrayRemove({ w.uid(Who::member) }) } });
        } },
    { "the administrator removes a member", true,
        [](World& w) { return w.db(Who::admin).commit(Batch::membershipRemoval(w.uid(Who::member), w.teamId)); } },
    { "a member removes the administrator", false,
        [](World& w) { return w.db(Who::member).commit(Batch::membershipRemoval(w.uid(Who::admin), w.teamId)); } },
    { "the administrator promotes a member, then demotes it", true,
        [](World& w) -> QCoro::Task<> {
            // Two commits, because the demotion needs the state the promotion leaves behind. Both
            // must pass for the row to count as allowed.
            co_await w.db(Who::admin).commit(Batch::roleChange(w.uid(Who::member), w.teamId, TeamRole::admin));
            co_await w.db(Who::admin).commit(Batch::roleChange(w.uid(Who::member), w.teamId, TeamRole::member));
        } },
    { "a second administrator puts itself first, as the primary one", false,
        [](World& w) -> QCoro::Task<> {
            // Preparation: the member has to be an administrator before the attempt, otherwise the
            // refusal would only repeat that members may not write adminIds.
            co_await w.db(Who::admin).commit(Batch::roleChange(w.uid(Who::member), w.teamId, TeamRole::admin));
            // The same two ids in another order. Nobody is added or dropped, so a check that
            // compares the lists as sets would let this through.
            const FieldUpdates reordered { { Key::Team::adminIds,
                ValueList { w.uid(Who::member), w.uid(Who::admin) } } };
            co_await w.db(Who::member).updateDocument(teams, w.teamId, reordered);
        } },
    { "a member promotes itself", false,
        [](World& w) {
            return w.db(Who::member).commit(Batch::roleChange(w.uid(Who::member), w.teamId, TeamRole::admin));
        } },
    { "the administrator moves a member to another team", false,
        [](World& w) {
            // The new id belongs to no team at all; the member's teamId is not the administrator's
            // to rewrite.
            return w.db(Who::admin).updateDocument(users, w.uid(Who::member), { { Key::User::teamId, newRecordId() } });
        } },
};

// The administrator's invitation of `email`, filed under `key` (none: as older apps write it).
QCoro::Task<> inviteUnderKey(World& w, QString email, std::optional<QString> key)
{
    // Invites as a plain member with the present time, so in the rows that use this function only
    // the address and its key vary.
    InvitationData invitation = InvitationData::create(
        newRecordId(), email, w.teamId, w.uid(Who::admin), TeamRole::member, QDateTime::currentDateTime());
    // Replaces whatever key create put there, and std::nullopt leaves the invitation without one.
    // This has to happen before the batch is built from the invitation.
    invitation.emailKey = std::move(key);
    co_await w.db(Who::admin).commit(Batch::invitation(invitation));
}

// Each row starts with one open invitation, addressed to the invitee with the role of member. Rows
// that need another role, date or addressee make their own.
const RuleCase invitationCases[] = {
    { "the invitee accepts its invitation", true,
        [](World& w) {
            return w.db(Who::invitee)
                .commit(Batch::acceptance(w.invitationId, w.teamId, w.uid(Who::invitee), TeamRole::member));
        } },
    { "an administrator invitation makes the invitee an administrator", true,
        [](World& w) {
            // The invitation is stored first, addressed to the outsider, and its id is then used
            // for the acceptance. Role in the invitation and role in the batch agree here.
            const QString id = w.invite(Who::outsider, TeamRole::admin);
            return w.db(Who::outsider).commit(Batch::acceptance(id, w.teamId, w.uid(Who::outsider), TeamRole::admin));
        } },
    { "a member invitation accepted as administrator", false,
        [](World& w) {
            // Identical to the first row except for the role: the invitation offers member, the
            // batch claims administrator.
            return w.db(Who::invitee)
                .commit(Batch::acceptance(w.invitationId, w.teamId, w.uid(Who::invitee), TeamRole::admin));
        } },
    { "the invitee joins without accepting", false,
        [](World& w) {
            // Builds a full acceptance and then leaves out its first operation, the one on the
            // invitation. This depends on Batch::acceptance putting that operation first; if its
            // order changes, this row has to change with it.
            WriteBatch batch = Batch::acceptance(w.invitationId, w.teamId, w.uid(Who::invitee), TeamRole::member);
            WriteBatch withoutInvitation;
            // The remaining operations are copied as updates, with mid(1) skipping index 0. Should
            // an acceptance ever contain a set or a delete, this loop would no longer reproduce
            // it.
            for (const WriteOperation& op : batch.operations().mid(1))
                withoutInvitation.update(op.collection, op.id, op.updates);
            return w.db(Who::invitee).commit(withoutInvitation);
        } },
    { "the invitee accepts an expired invitation", false,
        [](World& w) {
            // Dated eight days back, which this row takes to be past an invitation's term. The
            // rest matches an ordinary acceptance, so age is the only reason to refuse it.
            const QString id = w.invite(Who::outsider, TeamRole::member, QDateTime::currentDateTime().addDays(-8));
            return w.db(Who::outsider).commit(Batch::acceptance(id, w.teamId, w.uid(Who::outsider), TeamRole::member));
        } },
    { "an outsider accepts someone else's invitation", false,
        [](World& w) {
            // The outsider puts its own uid into the batch, so the batch is consistent, but the
            // invitation is addressed to somebody else.
            return w.db(Who::outsider)
                .commit(Batch::acceptance(w.invitationId, w.teamId, w.uid(Who::outsider), TeamRole::member));
        } },
    { "the invitee declines", true,
        [](World& w) {
            return w.db(Who::invitee)
                .updateDocument(invitations, w.invitationId, { { Key::Invitation::status, "declined" } });
        } },
    { "the invitee changes the invitation's role", false,
        [](World& w) {
            return w.db(Who::invitee)
                .updateDocument(invitations, w.invitationId, { { Key::Invitation::role, "admin" } });
        } },
    { "the invitee and the administrator read the invitation", true,
        [](World& w) -> QCoro::Task<> {
            co_await read(w.db(Who::invitee), invitations, w.invitationId);
            co_await read(w.db(Who::admin), invitations, w.invitationId);
        } },
    { "a member reads the invitation", false,
        [](World& w) { return read(w.db(Who::member), invitations, w.invitationId); } },
    { "the invitee asks for its own invitations", true,
        [](World& w) {
            return queryInvitations(w.db(Who::invitee), Key::Invitation::email, w.at(Who::invitee).email);
        } },
    { "an outsider asks for the invitee's invitations", false,
        [](World& w) {
            // Word for word the invitee's query above, asked by another account. It must fail as a
            // whole; an empty answer would count as allowed.
            return queryInvitations(w.db(Who::outsider), Key::Invitation::email, w.at(Who::invitee).email);
        } },
    { "the invitee asks for its own invitations by its address's key", true,
        [](World& w) {
            return queryInvitations(
                w.db(Who::invitee), Key::Invitation::emailKey, MailAddress::key(w.at(Who::invitee).email));
        } },
    { "an outsider asks for the invitee's invitations by their key", false,
        [](World& w) {
            return queryInvitations(
                w.db(Who::outsider), Key::Invitation::emailKey, MailAddress::key(w.at(Who::invitee).email));
        } },
    { "an invitation filed under its address's key", true,
        [](World& w) { return inviteUnderKey(w, "New.Hire@Example.com", "new.hire@example.com"); } },
    { "an invitation without a key, as older apps write it", true,
        [](World& w) { return inviteUnderKey(w, "New.Hire@Example.com", std::nullopt); } },
    { "an invitation filed under another account's key", false,
        [](World& w) { return inviteUnderKey(w, "x@example.com", MailAddress::key(w.at(Who::invitee).email)); } },
    { "an invitation filed under its address as typed", false,
        [](World& w) { return inviteUnderKey(w, "New.Hire@Example.com", "New.Hire@Example.com"); } },
    { "the invitee declines and moves the invitation to another key", false,
        [](World& w) {
            // Declining alone is allowed, as an earlier row shows, so the second field is what
            // gets this update refused. One forbidden field spoils the whole update.
            return w.db(Who::invitee)
                .updateDocument(invitations, w.invitationId,
                    { { Key::Invitation::status, "declined" }, { Key::Invitation::emailKey, "outsider@example.com" } });
        } },
    { "the administrator asks for the team's invitations", true,
        [](World& w) { return queryInvitations(w.db(Who::admin), Key::Invitation::teamId, w.teamId); } },
    { "a member asks for the team's invitations", false,
        [](World& w) { return queryInvitations(w.db(Who::member), Key::Invitation::teamId, w.teamId); } },
    { "a member invites", false,
        [](World& w) {
            // The member names itself as the inviter, so the invitation is honest about who sends
            // it; an inviter who is not an administrator is the reason for the refusal.
            return w.db(Who::member)
                .commit(Batch::invitation(InvitationData::create(newRecordId(), "x@example.com", w.teamId,
                    w.uid(Who::member), TeamRole::member, QDateTime::currentDateTime())));
        } },
    { "an invitation is deleted", false,
        [](World& w) { return w.db(Who::admin).deleteDocument(invitations, w.invitationId); } },
};

// A mail goes through here only together with a new invitation, under that invitation's id and to
// its address. The refused mail rows each break at least one of these conditions.
const RuleCase outboxFeedbackFileCases[] = {
    { "a mail to an address nobody invited", false,
        [](World& w) {
            return w.db(Who::admin)
                .setDocument(
                    mail, Database::generateId(), { { "to", "spam@example.com" }, { "message", ValueMap {} } });
        } },
    { "a mail to the invitee from outside the team", false,
        [](World& w) {
            return w.db(Who::outsider)
                .setDocument(
                    mail, Database::generateId(), { { "to", w.at(Who::invitee).email }, { "message", ValueMap {} } });
        } },
    { "the administrator invites with the invitation's mail", true,
        [](World& w) {
            return w.db(Who::admin)
                .commit(Batch::invitation(InvitationData::create(newRecordId(), w.at(Who::outsider).email, w.teamId,
                    w.uid(Who::admin), TeamRole::member, QDateTime::currentDateTime())));
        } },
    { "a member mails the invitee of a pending invitation", false,
        [](World& w) {
            // Id and address both match the pending invitation. It was stored earlier, though, and
            // the writer is no administrator.
            return w.db(Who::member)
                .setDocument(mail, w.invitationId, { { "to", w.at(Who::invitee).email }, { "message", ValueMap {} } });
        } },
    { "the administrator mails a pending invitation's invitee again", false,
        [](World& w) {
            // Now the writer is the administrator, and still the mail is refused: the invitation
            // already exists and is not part of this write, so it cannot be used to send mail
            // again and again.
            return w.db(Who::admin)
                .setDocument(mail, w.invitationId, { { "to", w.at(Who::invitee).email }, { "message", ValueMap {} } });
        } },
    { "a new invitation's mail to another address", false,
        [](World& w) {
            // A proper invitation with one more mail added to the same batch. The invitation alone
            // would pass; the extra mail must bring the whole commit down.
            WriteBatch batch = Batch::invitation(InvitationData::create(newRecordId(), w.at(Who::outsider).email,
                w.teamId, w.uid(Who::admin), TeamRole::member, QDateTime::currentDateTime()));
            batch.set(mail, Database::generateId(), { { "to", "spam@example.com" }, { "message", ValueMap {} } });
            return w.db(Who::admin).commit(batch);
        } },
    { "a new invitation's mail under another id", false,
        [](World& w) {
            // Put together by hand, since the mail's id is what has to be wrong. The address is
            // the invited one, so nothing else about the mail gives a reason to refuse it.
            const InvitationData invitation = InvitationData::create(newRecordId(), w.at(Who::outsider).email, w.teamId,
                w.uid(Who::admin), TeamRole::member, QDateTime::currentDateTime());
            WriteBatch batch;
            batch.set(invitations, invitation.invitationId, invitation.encode());
            batch.set(mail, Database::generateId(), { { "to", invitation.email }, { "message", ValueMap {} } });
            return w.db(Who::admin).commit(batch);
        } },
    { "the outbox is read", false,
        [](World& w) { return queryOn(w.db(Who::admin), mail, "to", w.at(Who::invitee).email); } },
    { "feedback in one's own name", true,
        [](World& w) {
            // The userId has to be the uid of the account that writes; the next row sends
            // another's and is refused.
            FeedbackData feedback;
            feedback.feedbackId = newRecordId();
            feedback.userId = w.uid(Who::outsider);
            return w.db(Who::outsider).setDocument(feedbacks, feedback.feedbackId, feedback.toDictionary());
        } },
    { "feedback in another's name", false,
        [](World& w) {
            return w.db(Who::outsider).setDocument(feedbacks, newRecordId(), { { "userId", w.uid(Who::member) } });
        } },
    { "feedback is read back", false,
        [](World& w) -> QCoro::Task<> {
            // The write is meant to pass and the read to fail: feedback can be handed in, but not
            // even its sender gets it back.
            const QString id = newRecordId();
            const ValueMap feedback { { "userId", w.uid(Who::outsider) } };
            co_await w.db(Who::outsider).setDocument(feedbacks, id, feedback);
            co_await read(w.db(Who::outsider), feedbacks, id);
        } },
    { "members see the team's logo", true, [](World& w) { return downloadLogo(w, Who::member); } },
    { "an outsider sees the team's logo", false, [](World& w) { return downloadLogo(w, Who::outsider); } },
    { "an outsider replaces the team's logo", false,
        [](World& w) { return w.at(Who::outsider).files().upload(w.logoPath(), "mine", "image/jpeg"); } },
    { "a member deletes the team's logo", false,
        [](World& w) { return w.at(Who::member).files().deleteFile(w.logoPath()); } },
    { "a file outside the logo folder", false,
        [](World& w) { return w.at(Who::admin).files().upload("notes/" + w.teamId + ".jpg", "x", "image/jpeg"); } },
    { "a member dissolves the team", false, [](World& w) { return callDissolve(w, Who::member); } },
    { "the primary administrator dissolves the team", true, [](World& w) { return callDissolve(w, Who::admin); } },
};

// The parameter is a backend that can make stores, so the same tables and tests run once for each
// backend and hold them to the same answers.
class AccessRulesTest : public ::testing::TestWithParam<RulesBackend> {
protected:
    // Runs one row in a store of its own, so that what a row writes cannot influence the next. The
    // World is built outside the try: an error while setting up ends the test and is not mistaken
    // for a denial. A denied row must end with permissionDenied exactly; failing for another
    // reason, such as a missing document, does not count.
    void check(const RuleCase& rule)
    {
        // Many rows share one test, so the row's name is attached to each failure reported below.
        SCOPED_TRACE(rule.name);
        // Declared before the World, which is built on it, and therefore destroyed after it.
        std::unique_ptr<RulesStore> store = GetParam().make();
        World world(*store);
        try {
            await(rule.operation(world));
            // Reached only when the operation threw nothing, so a row marked as denied fails here.
            EXPECT_TRUE(rule.allowed) << "allowed, but must be denied";
        } catch (const CloudError& error) {
            EXPECT_FALSE(rule.allowed) << "denied: " << error.description().toStdString();
            EXPECT_EQ(error.code(), CloudError::permissionDenied) << error.description().toStdString();
        }
    }

    // Taking the array by reference lets the compiler work out its length, so a table can grow
    // without a count to keep in step.
    template <size_t N> void checkAll(const RuleCase (&cases)[N])
    {
        // The expectations in check are not fatal, so one wrong row does not hide the ones after
        // it.
        for (const RuleCase& rule : cases)
            check(rule);
    }
};

TEST_P(AccessRulesTest, userDocuments)
{
    checkAll(userCases);
}
TEST_P(AccessRulesTest, teamDocuments)
{
    checkAll(teamCases);
}
TEST_P(AccessRulesTest, membership)
{
    checkAll(membershipCases);
}
TEST_P(AccessRulesTest, invitations)
{
    checkAll(invitationCases);
}
TEST_P(AccessRulesTest, outboxFeedbackFilesAndFunctions)
{
    checkAll(outboxFeedbackFileCases);
}

TEST_P(AccessRulesTest, aDeniedBatchWritesNothing)
{
    std::unique_ptr<RulesStore> store = GetParam().make();
    World w(*store);
    WriteBatch batch;
    // This write would be allowed by itself and comes first on purpose: a backend that applied
    // operations one at a time would have stored it before reaching the refused one.
    batch.update(users, w.uid(Who::outsider), { { Key::User::replyTone, "casual" } });
    batch.update(teams, w.teamId, { { Key::Team::name, "taken" } });
    EXPECT_EQ(CloudTestSupport::codeOf(w.db(Who::outsider).commit(batch)), CloudError::permissionDenied);
    // The tone must still be the one the document started with. "casual" here would mean that half
    // of the batch was kept.
    EXPECT_EQ(await(w.db(Who::outsider).getDocument(users, w.uid(Who::outsider))).data.value(Key::User::replyTone),
        Value("polite"));
}

// The backend and the other members take a user document's "email" for the account's own
// address (dissolution notices went to it): it is the account's address from the start.
TEST_P(AccessRulesTest, aUserDocumentIsCreatedWithTheAccountsAddressOnly)
{
    std::unique_ptr<RulesStore> store = GetParam().make();
    // Works without a World, because the test needs an account that has no user document yet.
    const std::shared_ptr<CloudServices> client = store->client(QStringLiteral("fresh"));
    const QString uid = await(client->auth().createUser("fresh@example.com", QStringLiteral("secret1"))).uid;
    // One address of somebody else, and the account's own with a capital F. The second shows that
    // the spelling has to match exactly, although invitations are compared by key.
    for (const QString& email : { QStringLiteral("victim@example.com"), QStringLiteral("Fresh@example.com") })
        EXPECT_EQ(CloudTestSupport::codeOf(client->db().setDocument(users, uid, UserData(uid, email).encode())),
            CloudError::permissionDenied)
            << email.toStdString();
    // The positive half: with the address as signed up, the same write passes. A refusal would
    // throw and fail the test.
    await(client->db().setDocument(users, uid, UserData(uid, "fresh@example.com").encode()));
}

// Dissolving takes every invitation of the team along, answered or not: whoever creates a team
// under the same id later finds none of the old team's invitations.
TEST_P(AccessRulesTest, aTeamCreatedAgainUnderADissolvedTeamsIdFindsNoOldInvitation)
{
    std::unique_ptr<RulesStore> store = GetParam().make();
    World w(*store);
    // Answering the invitation first makes this the harder case: a clean-up that only looked for
    // pending ones would leave it behind.
    await(w.db(Who::invitee).updateDocument(invitations, w.invitationId, { { Key::Invitation::status, "declined" } }));
    await(callDissolve(w, Who::admin));
    // The member takes over the old id and becomes the administrator of the new team. That also
    // gives it the right to ask for the team's invitations, which the query below relies on.
    await(w.db(Who::member).commit(Batch::teamCreation(w.teamId, w.uid(Who::member))));
    const QuerySnapshot old
        = await(w.db(Who::member).getDocuments(Query(invitations).whereEqualTo(Key::Invitation::teamId, w.teamId)));
    EXPECT_TRUE(old.documents.isEmpty()) << old.documents.size() << " invitations of the dissolved team";
}

// Listeners hear only what their account may read: a member taken off the team stops hearing
// it, and an outsider never hears it at all.
TEST_P(AccessRulesTest, listenersHearOnlyWhatTheirAccountMayRead)
{
    std::unique_ptr<RulesStore> store = GetParam().make();
    World w(*store);
    // The callbacks write into these recorders, so they are declared before the listeners and
    // outlive them.
    CloudTestSupport::Recorder<DocumentSnapshot> member, outsider;
    ListenerRegistration memberListener = w.db(Who::member).addDocumentListener(teams, w.teamId, member.callback());
    ListenerRegistration outsiderListener
        = w.db(Who::outsider).addDocumentListener(teams, w.teamId, outsider.callback());
    // Both first answers must be in before the team changes. Otherwise the member might be removed
    // before it ever heard the team, and its error would prove nothing about access that ends.
    ASSERT_TRUE(TestUtils::waitUntil([&] { return member.snapshots.size() == 1 && outsider.errors.size() == 1; }));
    EXPECT_TRUE(outsider.snapshots.isEmpty());
    EXPECT_EQ(outsider.errors.first().code(), CloudError::permissionDenied);

    await(w.db(Who::admin).commit(Batch::membershipRemoval(w.uid(Who::member), w.teamId)));
    // Made after the removal, with a field that serves as a marker: a snapshot that contains it
    // can only have been sent once the member was off the team.
    await(w.db(Who::admin).updateDocument(teams, w.teamId, { { Key::Team::customPrompt, "after removal" } }));
    ASSERT_TRUE(TestUtils::waitUntil([&] { return member.errors.size() == 1; }));
    EXPECT_EQ(member.errors.first().code(), CloudError::permissionDenied);
    // The number of snapshots is left open, since the removal itself may or may not still be
    // heard. None of them may carry the marker.
    for (const DocumentSnapshot& snapshot : member.snapshots)
        EXPECT_FALSE(snapshot.data.contains(Key::Team::customPrompt));
    memberListener.remove();
    outsiderListener.remove();
}

// What one listener heard: snapshots of a document or of a query, and errors.
struct Hearing {
    int snapshots = 0;
    QList<CloudError> errors;

    // Is told only whether there was a snapshot, not given it, so the same function serves
    // document and query listeners, whose snapshots differ in type.
    void heard(bool snapshot, const std::optional<CloudError>& error)
    {
        snapshots += snapshot ? 1 : 0;
        if (error)
            errors.append(*error);
    }
};

// Access that ends through another document than the one listened to: the team's lists change,
// the watched document does not. The listener ends with a permission error all the same.
struct AccessLoss {
    const char* name;
    // Brings about the access that is to be lost, and is finished before anybody listens.
    std::function<QCoro::Task<>(World&)> prepare;
    // Called twice per row, for the member and for the administrator. The Hearing is captured by
    // reference and has to live as long as the listener does.
    std::function<ListenerRegistration(World&, Who, Hearing&)> listen;
    // Must end the member's access and leave the administrator's alone, because the test goes on
    // using the administrator as the one who still hears.
    std::function<QCoro::Task<>(World&)> lose;
    // A change the listener would have heard, made after the loss.
    std::function<QCoro::Task<>(World&)> laterChange;
};

// For rows that need no preparation. An empty std::function would throw when called; this returns
// a task that can be awaited like the others.
QCoro::Task<> nothing(World&)
{
    co_return;
}

// Watches the administrator's user document, which the member may read only as a teammate. Leaving
// the team ends that right without touching this document.
ListenerRegistration listenToAdministrator(World& w, Who who, Hearing& hearing)
{
    return w.db(who).addDocumentListener(
        users, w.uid(Who::admin), [&hearing](const auto& s, const auto& e) { hearing.heard(s.has_value(), e); });
}

// Changes the very document listenToAdministrator watches, so whoever is still listening gets a
// new snapshot.
QCoro::Task<> administratorChangesItsTone(World& w)
{
    return w.db(Who::admin).updateDocument(users, w.uid(Who::admin), stamped({ { Key::User::replyTone, "casual" } }));
}

// The first two rows differ in who commits the removal. The third loses a role and not the
// membership, and ends a query listener instead of a document listener.
const AccessLoss accessLosses[] = {
    { "a member removed by the administrator, on a former teammate", nothing, listenToAdministrator,
        [](World& w) { return w.db(Who::admin).commit(Batch::membershipRemoval(w.uid(Who::member), w.teamId)); },
        administratorChangesItsTone },
    { "a member who left, on a former teammate", nothing, listenToAdministrator,
        [](World& w) { return w.db(Who::member).commit(Batch::membershipRemoval(w.uid(Who::member), w.teamId)); },
        administratorChangesItsTone },
    { "a demoted administrator, on the team's invitations",
        [](World& w) {
            // A plain member may not ask for the team's invitations, so it has to be promoted
            // before it can listen to them.
            return w.db(Who::admin).commit(Batch::roleChange(w.uid(Who::member), w.teamId, TeamRole::admin));
        },
        [](World& w, Who who, Hearing& hearing) {
            return w.db(who).addQueryListener(Query(invitations).whereEqualTo(Key::Invitation::teamId, w.teamId),
                [&hearing](const auto& s, const auto& e) { hearing.heard(s.has_value(), e); });
        },
        [](World& w) {
            return w.db(Who::admin).commit(Batch::roleChange(w.uid(Who::member), w.teamId, TeamRole::member));
        },
        [](World& w) {
            // Adds an invitation that matches the query, so the administrator's result changes and
            // a second snapshot follows.
            return w.db(Who::admin)
                .commit(Batch::invitation(InvitationData::create(newRecordId(), w.at(Who::outsider).email, w.teamId,
                    w.uid(Who::admin), TeamRole::member, QDateTime::currentDateTime())));
        } },
};

TEST_P(AccessRulesTest, aListenerEndsWhenItsAccountLosesAccessThroughItsTeam)
{
    for (const AccessLoss& loss : accessLosses) {
        SCOPED_TRACE(loss.name);
        // A new store for each row, as in check, since each row takes the member's access away.
        std::unique_ptr<RulesStore> store = GetParam().make();
        World w(*store);
        await(loss.prepare(w));
        Hearing member, admin;
        ListenerRegistration memberListener = loss.listen(w, Who::member, member);
        ListenerRegistration adminListener = loss.listen(w, Who::admin, admin);
        // Exactly one snapshot each is the starting point for the counts below, and it shows that
        // the member did have access at first.
        ASSERT_TRUE(TestUtils::waitUntil([&] { return member.snapshots == 1 && admin.snapshots == 1; }));

        // Nothing changes the watched document or its results here.
        await(loss.lose(w));
        ASSERT_TRUE(TestUtils::waitUntil([&] { return !member.errors.isEmpty(); }));
        EXPECT_EQ(member.errors.first().code(), CloudError::permissionDenied);

        // The administrator, still allowed, hears the later change; the former one does not.
        const int heardBefore = member.snapshots;
        await(loss.laterChange(w));
        // The administrator's second snapshot is the sign that the change has gone out. Checking
        // the member without waiting for it could succeed merely by being too early. The count of
        // 2 also requires that the loss itself gave the administrator no snapshot.
        ASSERT_TRUE(TestUtils::waitUntil([&] { return admin.snapshots == 2; }));
        EXPECT_EQ(member.snapshots, heardBefore);
        // The loss is reported once; the later change must not bring a second error.
        EXPECT_EQ(member.errors.size(), 1);
        memberListener.remove();
        adminListener.remove();
    }
}

TEST_P(AccessRulesTest, anInviteeHearsItsInvitationsAndNobodyElseDoes)
{
    std::unique_ptr<RulesStore> store = GetParam().make();
    World w(*store);
    // Both listeners use this one query. The filter on the status lets an invitation drop out of
    // the result as soon as it is answered.
    const Query addressed = Query(invitations)
                                .whereEqualTo(Key::Invitation::email, w.at(Who::invitee).email)
                                .whereEqualTo(Key::Invitation::status, "pending");
    QList<QuerySnapshot> invitee;
    QList<CloudError> outsider;
    ListenerRegistration a = w.db(Who::invitee).addQueryListener(addressed, [&](const auto& s, const auto&) {
        if (s)
            invitee.append(*s);
    });
    ListenerRegistration b = w.db(Who::outsider).addQueryListener(addressed, [&](const auto&, const auto& e) {
        if (e)
            outsider.append(*e);
    });
    // Besides waiting, this makes the calls to first() and last() below valid, as they need a list
    // that is not empty.
    ASSERT_TRUE(TestUtils::waitUntil([&] { return !invitee.isEmpty() && !outsider.isEmpty(); }));
    ASSERT_EQ(invitee.first().documents.size(), 1);
    EXPECT_EQ(invitee.first().documents.first().id, w.invitationId);
    EXPECT_EQ(outsider.first().code(), CloudError::permissionDenied);

    // The invitation stays in the store but no longer matches "pending", so the listener must hear
    // a new, empty result.
    await(w.db(Who::invitee).updateDocument(invitations, w.invitationId, { { Key::Invitation::status, "declined" } }));
    ASSERT_TRUE(TestUtils::waitUntil([&] { return invitee.last().documents.isEmpty(); }));
    a.remove();
    b.remove();
}

// One address is one invitee however it is spelled, a spelling that only looks like an address
// makes no account, and a team's name (which every mail about the team carries) has a bound.
TEST_P(AccessRulesTest, addressesAreComparedByTheirKeyAndTeamNamesAreBounded)
{
    std::unique_ptr<RulesStore> store = GetParam().make();
    World w(*store);
    // Makes an account and its user document with the same spelling of the address, since a
    // document with a different spelling is refused. The address also names the client, so each
    // one gets a client of its own.
    const auto signUp = [&](const QString& email) {
        const std::shared_ptr<CloudServices> client = store->client(email);
        const QString uid = await(client->auth().createUser(email, QStringLiteral("secret1"))).uid;
        await(client->db().setDocument(users, uid, UserData(uid, email).encode()));
        return Account { client, uid, email };
    };
    // The code the attempt ended with; 0 when it went through.
    const auto outcome = [](auto task) {
        try {
            await(std::move(task));
            return 0;
        } catch (const CloudError& error) {
            // The code has to be an int, because both returns of a lambda without a declared type
            // must agree. Success as 0 also relies on no error having that code.
            return error.code();
        }
    };
    struct Case {
        const char* name;
        std::function<int()> attempt;
        int code;
    };
    // Unlike the rows of the tables above, these cases share one World and run in order, so each
    // one finds what the earlier ones have stored.
    const Case cases[] = {
        { "an invitation to a lower-case address accepted by the account spelled with capitals",
            [&] {
                const InvitationData invitation = InvitationData::create(newRecordId(), "mixed@example.com", w.teamId,
                    w.uid(Who::admin), TeamRole::member, QDateTime::currentDateTime());
                await(w.db(Who::admin).commit(Batch::invitation(invitation)));
                const Account mixed = signUp("Mixed@Example.com");
                return outcome(mixed.db().commit(
                    Batch::acceptance(invitation.invitationId, w.teamId, mixed.uid, TeamRole::member)));
            },
            0 },
        { "a sign-up with the Kelvin sign for a K",
            [&] {
                return outcome(store->client("kelvin")->auth().createUser(
                    QStringLiteral("\u212Aate@example.com"), QStringLiteral("secret1")));
            },
            CloudError::invalidEmail },
        { "a team renamed past the bound",
            [&] {
                // One character more than the next case. The administrator may rename the team, so
                // the answer expected is invalidArgument and not permissionDenied.
                return outcome(
                    w.db(Who::admin)
                        .updateDocument(teams, w.teamId, { { Key::Team::name, QString(301, QLatin1Char('x')) } }));
            },
            CloudError::invalidArgument },
        { "a team renamed to the bound",
            [&] {
                // 300 characters still pass, so the bound itself is included. Together with the
                // 301 above, this pins it down from both sides.
                return outcome(
                    w.db(Who::admin)
                        .updateDocument(teams, w.teamId, { { Key::Team::name, QString(300, QLatin1Char('x')) } }));
            },
            0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.attempt(), c.code);
    }
}

// The backend's name becomes part of each test's name, so names must be unique and made of
// letters, digits and underscores only, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Backends, AccessRulesTest, ::testing::ValuesIn(rulesBackends()),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
