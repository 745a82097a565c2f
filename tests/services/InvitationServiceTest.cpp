// Sending, listing, accepting and declining invitations against the embedded backend.

#include "support/services/TeamTestSupport.h"

#include "services/InvitationEmail.h"
#include "services/InvitationError.h"

using namespace TeamTest;

namespace {

// Sets up one team with an administrator and an ordinary member, plus an invitee who belongs to no
// team. Tests switch between these accounts with world.signIn() and check the stored documents as
// well as the service's own state.
class Invitations : public ::testing::Test {
protected:
    void SetUp() override
    {
        admin = world.signUp(QStringLiteral("admin@example.com"));
        member = world.signUp(QStringLiteral("member@example.com"));
        invitee = world.signUp(QStringLiteral("invitee@example.com"));
        world.signIn(admin);
        teamId = world.storeTeam({ admin }, { member });
        // send() and sendFailure() dereference world.team.currentTeam(), so the team has to be
        // watched before either is called.
        world.watch(teamId);
    }

    // Sends through the service with the watched team and its members. A refusal reaches the
    // caller as a thrown exception.
    InvitationEmailInfo send(const QString& email, TeamRole role = TeamRole::member)
    {
        return await(
            world.invitations.sendInvitation(email, *world.team.currentTeam(), world.team.teamMembers(), role));
    }

    // Makes the same call as send(), always with the member role, but returns the failure instead
    // of throwing it. The result is empty when the invitation was sent.
    std::optional<QuiblyError> sendFailure(const QString& email)
    {
        return failureOf(world.invitations.sendInvitation(
            email, *world.team.currentTeam(), world.team.teamMembers(), TeamRole::member));
    }

    // An invitation stored directly, bypassing every check.
    InvitationData storeInvitation(const QString& email, const QDateTime& sentAt,
        InvitationStatus status = InvitationStatus::pending, QString team = {})
    {
        // The sending time also decides the expiry: an invitation sent eight days ago counts as
        // expired in these tests. An empty team argument means the fixture's team.
        InvitationData invitation = InvitationData::create(
            newRecordId(), email, team.isEmpty() ? teamId : team, admin.uid, TeamRole::member, sentAt);
        invitation.status = status;
        await(world.db().setDocument(Collection::invitations, invitation.invitationId, invitation.encode()));
        return invitation;
    }

    // A pending invitation as older apps stored it: without the address's key.
    InvitationData storeKeylessInvitation(const QString& email, const QDateTime& sentAt)
    {
        InvitationData invitation
            = InvitationData::create(newRecordId(), email, teamId, admin.uid, TeamRole::member, sentAt);
        // Cleared before encoding, so that the stored document can be found by its exact address
        // but not by a key.
        invitation.emailKey.reset();
        await(world.db().setDocument(Collection::invitations, invitation.invitationId, invitation.encode()));
        return invitation;
    }

    InvitationData storedInvitation(const QString& id)
    {
        // The document has to exist and be readable, because the decoded result is dereferenced at
        // once.
        return *InvitationData::decode(await(world.db().getDocument(Collection::invitations, id)).data);
    }

    World world;
    Account admin;
    Account member;
    Account invitee;
    QString teamId;
};

} // namespace

TEST_F(Invitations, SendChecksInOrderAndWritesNothingWhenRefused)
{
    using IE = InvitationError::Case;
    // Rows where two reasons apply show the order of the checks. Signed out with the
    // administrator's address gives notAuthenticated rather than cannotInviteSelf, and a member
    // inviting their own address gives notAdmin.
    struct Case {
        const char* name;
        std::optional<Account> caller;
        QString email;
        IE expected;
        QString description;
    };
    // Serves the "pending invitation" row and is the one document counted after each row.
    storeInvitation(QStringLiteral("pending@example.com"), QDateTime::currentDateTime());
    const QList<Case> cases = {
        { "signed out", std::nullopt, admin.email, IE::notAuthenticated, QStringLiteral("ログインが必要です") },
        { "not an admin, own address", member, member.email, IE::notAdmin, QStringLiteral("管理者権限が必要です") },
        { "own address", admin, admin.email, IE::cannotInviteSelf,
            QStringLiteral("自分自身を招待することはできません") },
        { "a member's address", admin, member.email, IE::alreadyMember,
            QStringLiteral("member@example.comは既にチームのメンバーです") },
        { "pending invitation", admin, QStringLiteral("pending@example.com"), IE::alreadyInvited,
            QStringLiteral("既に招待済みです") },
        // What the mail relay would refuse after the screen had said "sent".
        { "not an address", admin, QStringLiteral("not-an-email"), IE::invalidEmail,
            QStringLiteral("メールアドレスの形式が正しくありません") },
        { "blanks around", admin, QStringLiteral(" invitee@example.com"), IE::invalidEmail,
            QStringLiteral("メールアドレスの形式が正しくありません") },
        { "two addresses", admin, QStringLiteral("a@example.com, b@example.com"), IE::invalidEmail,
            QStringLiteral("メールアドレスの形式が正しくありません") },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        if (test.caller)
            world.signIn(*test.caller);
        else
            world.signOut();
        // Records whether the loading state was ever announced. A refusal has to come before that,
        // so a screen doesn't flash a busy indicator.
        bool loadingSeen = false;
        const auto connection = QObject::connect(
            &world.invitations, &InvitationService::isLoadingChanged, [&](bool) { loadingSeen = true; });
        try {
            send(test.email);
            // Reached only when nothing was thrown, which would otherwise let the row pass
            // unnoticed.
            ADD_FAILURE() << "sent";
        } catch (const InvitationError& error) {
            EXPECT_EQ(error.value(), test.expected);
            EXPECT_EQ(error.errorDescription(), test.description);
        }
        // The lambda refers to loadingSeen, which ends with this pass of the loop, so the
        // connection must not outlive it.
        QObject::disconnect(connection);
        EXPECT_FALSE(loadingSeen);
        EXPECT_FALSE(world.invitations.errorMessage());
        // Some rows sign out or switch to the member, so the administrator is signed in again
        // before the collections are read.
        world.signIn(admin);
        // The one is the pending invitation stored at the top; a refused row adds none.
        EXPECT_EQ(world.all(Collection::invitations).size(), 1);
        EXPECT_TRUE(world.all(Collection::mail).isEmpty());
    }
}

TEST_F(Invitations, SendWritesInvitationAndMailTogether)
{
    AppLogCapture log;
    // Noted before sending, as a lower bound for the creation time.
    const QDateTime before = QDateTime::currentDateTime();
    const InvitationEmailInfo info = send(invitee.email, TeamRole::admin);
    EXPECT_EQ(info.toEmail, invitee.email);
    EXPECT_EQ(info.teamName, QStringLiteral("Team A"));
    EXPECT_EQ(info.inviterEmail, admin.email);
    EXPECT_EQ(info.role, TeamRole::admin);
    EXPECT_FALSE(world.invitations.isLoading());

    const QList<cloud::DocumentSnapshot> invitations = world.all(Collection::invitations);
    ASSERT_EQ(invitations.size(), 1);
    const InvitationData invitation = *InvitationData::decode(invitations.first().data);
    EXPECT_EQ(invitations.first().id, invitation.invitationId);
    EXPECT_EQ(invitation.email, invitee.email);
    EXPECT_EQ(invitation.teamId, teamId);
    EXPECT_EQ(invitation.invitedBy, admin.uid);
    EXPECT_EQ(invitation.role, TeamRole::admin);
    EXPECT_EQ(invitation.status, InvitationStatus::pending);
    // The expiry follows from the stored creation time, not from a second reading of the clock.
    EXPECT_EQ(invitation.expiresAt, InvitationData::expiryFrom(invitation.createdAt));
    // The stored time may lie up to a millisecond before the moment noted at the start.
    EXPECT_GE(invitation.createdAt, before.addMSecs(-1));
    EXPECT_EQ(info.expiresAt, invitation.expiresAt);

    const QList<cloud::DocumentSnapshot> mail = world.all(Collection::mail);
    ASSERT_EQ(mail.size(), 1);
    // Under the invitation's id, so that deleting the invitation can take its e-mail along.
    EXPECT_EQ(mail.first().id, invitation.invitationId);
    // The expected mail is composed from the stored expiry, so a mail that promises a different
    // time than the invitation holds would fail here.
    EXPECT_EQ(mail.first().data,
        makeInvitationMail(
            invitee.email, QStringLiteral("Team A"), admin.email, TeamRole::admin, invitation.expiresAt));
    EXPECT_TRUE(log.lines().contains(QStringLiteral("✅ 招待送信完了: invitee@example.com (役割: 管理者)")));
}

TEST_F(Invitations, OnlyLivePendingInvitationsBlockANewOne)
{
    // Expired: invisible to the invitee, so it must not lock the address out.
    storeInvitation(invitee.email, QDateTime::currentDateTime().addDays(-8));
    // This and the next one are stored with the current time, so it is their status and not their
    // age that frees the address.
    storeInvitation(QStringLiteral("done@example.com"), QDateTime::currentDateTime(), InvitationStatus::accepted);
    storeInvitation(QStringLiteral("no@example.com"), QDateTime::currentDateTime(), InvitationStatus::declined);
    // A refusal would be thrown, so not throwing is the proof that the old invitation did not
    // block.
    EXPECT_NO_THROW(send(invitee.email));
    EXPECT_NO_THROW(send(QStringLiteral("done@example.com")));
    EXPECT_NO_THROW(send(QStringLiteral("no@example.com")));
    // The same address to another team is another invitation.
    const QString otherTeam = newRecordId();
    storeInvitation(
        QStringLiteral("other@example.com"), QDateTime::currentDateTime(), InvitationStatus::pending, otherTeam);
    EXPECT_NO_THROW(send(QStringLiteral("other@example.com")));
    // Now live: the second attempt is a duplicate.
    const std::optional<QuiblyError> again = sendFailure(invitee.email);
    ASSERT_TRUE(again);
    // The domain shows that the service refused the address by its own rule and that no database
    // error got in the way.
    EXPECT_EQ(again->domain(), InvitationError::domain);
}

// One mailbox however it is spelled: the administrator's own, a member's, or one with a live
// invitation (filed with a key, or by an older app without one) is refused in any spelling.
TEST_F(Invitations, SendComparesAddressesByTheirKey)
{
    using IE = InvitationError::Case;
    const QDateTime now = QDateTime::currentDateTime();
    storeInvitation(QStringLiteral("pending@example.com"), now);
    storeKeylessInvitation(QStringLiteral("Legacy@Example.com"), now);
    // Its key matches the address tried below, but it is past its expiry and so must not block.
    storeInvitation(QStringLiteral("Lapsed@Example.com"), now.addDays(-8));
    // Unreadable, so it might be live: it blocks its own address and no other.
    cloud::ValueMap broken = InvitationData::create(
        newRecordId(), QStringLiteral("broken@example.com"), teamId, admin.uid, TeamRole::member, now)
                                 .encode();
    // Without an expiry the record can't be decoded, and nobody can tell whether it has lapsed.
    // The service then takes the cautious side for that address.
    broken.remove(InvitationData::Key::expiresAt);
    await(world.db().setDocument(Collection::invitations, newRecordId(), broken));
    struct Case {
        const char* name;
        QString email;
        std::optional<IE> refusal;
        QString description;
    };
    // The spellings differ in capitals, in a final dot after the domain and in full-width letters.
    // An empty refusal means that the invitation must be sent.
    const QList<Case> cases = {
        { "own address in capitals", QStringLiteral("Admin@Example.COM"), IE::cannotInviteSelf,
            QStringLiteral("自分自身を招待することはできません") },
        // Named as the member's record spells it.
        { "a member's address with the domain's final dot", QStringLiteral("MEMBER@example.com."), IE::alreadyMember,
            QStringLiteral("member@example.comは既にチームのメンバーです") },
        { "a member's address in full-width letters", QStringLiteral("ｍｅｍｂｅｒ@example.com"), IE::alreadyMember,
            QStringLiteral("member@example.comは既にチームのメンバーです") },
        { "a pending invitation in capitals", QStringLiteral("Pending@Example.com"), IE::alreadyInvited,
            QStringLiteral("既に招待済みです") },
        { "an older app's pending invitation in lower case", QStringLiteral("legacy@example.com"), IE::alreadyInvited,
            QStringLiteral("既に招待済みです") },
        { "an unreadable invitation's address", QStringLiteral("Broken@example.com"), IE::alreadyInvited,
            QStringLiteral("既に招待済みです") },
        { "an expired invitation's address in lower case", QStringLiteral("lapsed@example.com"), std::nullopt, {} },
        { "an address next to the unreadable invitation", QStringLiteral("fresh@example.com"), std::nullopt, {} },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Counted anew for each row, because the two accepted rows add documents: the four stored
        // above end up as six.
        const qsizetype before = world.all(Collection::invitations).size();
        try {
            send(test.email);
            EXPECT_FALSE(test.refusal) << "sent";
        } catch (const InvitationError& error) {
            // Wrapping the value in an optional lets a refusal in a row that expects none show up
            // as a mismatch too.
            EXPECT_EQ(std::optional<IE>(error.value()), test.refusal) << error.errorDescription().toStdString();
            EXPECT_EQ(error.errorDescription(), test.description);
        }
        EXPECT_EQ(world.all(Collection::invitations).size(), before + (test.refusal ? 0 : 1));
    }
}

TEST_F(Invitations, SendFailuresOfTheDatabase)
{
    // Hits the lookup for existing invitations, which runs before the write. The error is passed
    // on, but no message for the user is set yet.
    world.faults->failNext(cloud::CloudCall::getDocuments, 1, unavailable());
    std::optional<QuiblyError> error = sendFailure(invitee.email);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), cloud::CloudError::unavailable);
    EXPECT_FALSE(world.invitations.errorMessage());

    // The lookup succeeds now and the write fails, which does set a message and must also end the
    // loading state.
    world.faults->failNext(cloud::CloudCall::commit, 1, unavailable());
    error = sendFailure(invitee.email);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), cloud::CloudError::unavailable);
    EXPECT_EQ(world.invitations.errorMessage(), QStringLiteral("招待の送信に失敗しました"));
    EXPECT_FALSE(world.invitations.isLoading());
    // Invitation and mail go into one commit, so a failure leaves neither. An invitation without
    // its mail would block the address while the invitee never heard of it.
    EXPECT_TRUE(world.all(Collection::invitations).isEmpty());
    EXPECT_TRUE(world.all(Collection::mail).isEmpty());
}

// inviteMember() hands on what the invitation service throws or returns, without wrapping the
// error or setting a message of its own.
TEST_F(Invitations, InviteMemberPassesTheServiceErrorOnUnchanged)
{
    try {
        await(world.team.inviteMember(member.email, TeamRole::member));
        ADD_FAILURE();
    } catch (const InvitationError& error) {
        EXPECT_EQ(error.value(), InvitationError::Case::alreadyMember);
    }
    EXPECT_FALSE(world.team.errorMessage());
    EXPECT_EQ(await(world.team.inviteMember(invitee.email, TeamRole::member)).toEmail, invitee.email);
}

// By the address's key, and by the exact address for invitations of older apps (which carry no
// key): one list, each invitation once.
TEST_F(Invitations, ListenerShowsUnexpiredPendingInvitationsForTheAddressHoweverSpelled)
{
    const QDateTime now = QDateTime::currentDateTime();
    const InvitationData fresh = storeInvitation(invitee.email, now);
    // The clock is later set to this invitation's expiry, which tests the limit itself: valid up
    // to and including that instant. The one sent a day earlier is already out.
    const InvitationData endsNow = storeInvitation(invitee.email, now.addDays(-7));
    storeInvitation(invitee.email, now.addDays(-8));
    storeInvitation(invitee.email, now, InvitationStatus::declined);
    const InvitationData capitals = storeInvitation(QStringLiteral("Invitee@Example.com."), now);
    const InvitationData keyless = storeKeylessInvitation(invitee.email, now);
    // Neither the same address (the blank) nor found (an older app's other spelling has no key).
    storeInvitation(QStringLiteral(" invitee@example.com"), now);
    // An older app's invitation is found by its exact address alone, and these capitals don't
    // match the invitee's spelling.
    storeKeylessInvitation(QStringLiteral("INVITEE@example.com"), now);
    cloud::ValueMap broken = fresh.encode();
    // Copied from a matching invitation, so a query finds it, but it can't be decoded. It is left
    // out without an error line in the log and without holding back the others.
    broken.remove(InvitationData::Key::teamId);
    await(world.db().setDocument(Collection::invitations, newRecordId(), broken));

    // The clock stands exactly at the second invitation's expiry: it still shows.
    world.invitations.setClock([&] { return endsNow.expiresAt; });
    AppLogCapture log;
    world.signIn(invitee);
    world.invitations.startListening(invitee.email);
    ASSERT_TRUE(TestUtils::waitUntil([&] { return world.invitations.pendingInvitations().size() == 4; }));
    // The condition is never true, so this simply lets 100 ms pass. A list that reached four for a
    // moment and then grew would otherwise go unnoticed.
    TestUtils::waitUntil([] { return false; }, 100);
    QStringList ids;
    for (const InvitationData& invitation : world.invitations.pendingInvitations())
        ids.append(invitation.invitationId);
    // Both sides are sorted because the order of the list is not part of this test.
    ids.sort();
    QStringList expected { fresh.invitationId, endsNow.invitationId, capitals.invitationId, keyless.invitationId };
    expected.sort();
    // Comparing whole lists also catches duplicates: an invitation with a key and the exact
    // address matches both queries but may appear only once.
    EXPECT_EQ(ids, expected);
    EXPECT_EQ(log.countStartingWith(QStringLiteral("❌")), 0);

    // Stopping empties the list; a restart keeps nothing stale from before.
    world.invitations.stopListening();
    // Checked without waiting, so the list has to be empty as soon as stopListening() returns.
    EXPECT_TRUE(world.invitations.pendingInvitations().isEmpty());
    EXPECT_FALSE(world.invitations.isListening());
}

// The administrator types the address in another spelling than the account's: the invitee
// still sees the invitation and joins through it.
TEST_F(Invitations, AnInviteeSpelledOtherwiseSeesTheInvitationAndJoins)
{
    const Account mixed = world.signUp(QStringLiteral("Mixed@Example.com"));
    // Sending needs an administrator, so the account changes before the invitation goes out and
    // again before listening.
    world.signIn(admin);
    send(QStringLiteral("mixed@example.com"));

    world.signIn(mixed);
    // acceptInvitation() needs the invitee's loaded user record and refuses without it.
    world.userData = world.user(mixed.uid);
    world.invitations.startListening(mixed.email);
    ASSERT_TRUE(TestUtils::waitUntil([&] { return world.invitations.pendingInvitations().size() == 1; }));
    const InvitationData invitation = world.invitations.pendingInvitations().first();
    // The invitation keeps the administrator's spelling, although it was found for an account
    // spelled with a capital.
    EXPECT_EQ(invitation.email, QStringLiteral("mixed@example.com"));
    EXPECT_EQ(invitation.teamId, teamId);

    await(world.invitations.acceptInvitation(invitation));
    EXPECT_EQ(world.user(mixed.uid)->teamId, teamId);
    EXPECT_TRUE(world.storedTeam(teamId)->memberIds.contains(mixed.uid));
    EXPECT_EQ(storedInvitation(invitation.invitationId).status, InvitationStatus::accepted);
    // The list follows the stored status through the listener, so the change may arrive a little
    // after the acceptance has finished.
    EXPECT_TRUE(TestUtils::waitUntil([&] { return world.invitations.pendingInvitations().isEmpty(); }));
}

// A query that fails does not hold the list back: an older server refuses the query by key (the
// first to start), and the invitations found by the exact address still show.
TEST_F(Invitations, AFailedQueryLeavesTheOthersInvitations)
{
    // Stored with both the key and the exact address, so either query alone would find it.
    const InvitationData invitation = storeInvitation(invitee.email, QDateTime::currentDateTime());
    world.signIn(invitee);
    AppLogCapture log;
    // Has to be set before listening starts: it fails the first listener to be added, and the next
    // one goes through.
    world.faults->failNext(cloud::CloudCall::addQueryListener, 1, unavailable());
    world.invitations.startListening(invitee.email);
    ASSERT_TRUE(TestUtils::waitUntil([&] { return world.invitations.pendingInvitations().size() == 1; }));
    EXPECT_EQ(world.invitations.pendingInvitations().first().invitationId, invitation.invitationId);
    // One line for the one failed query; the query that worked must not add another.
    EXPECT_EQ(log.countStartingWith(QStringLiteral("❌ 招待監視エラー: ")), 1);
    EXPECT_TRUE(world.invitations.isListening());
}

TEST_F(Invitations, ListenerErrorIsLoggedAndKeepsTheList)
{
    storeInvitation(invitee.email, QDateTime::currentDateTime());
    world.signIn(invitee);
    world.invitations.startListening(invitee.email);
    ASSERT_TRUE(TestUtils::waitUntil([&] { return world.invitations.pendingInvitations().size() == 1; }));
    AppLogCapture log;
    // The second start fails one of its queries while the list is already filled from the first
    // start.
    world.faults->failNext(cloud::CloudCall::addQueryListener, 1, unavailable());
    world.invitations.startListening(invitee.email);
    ASSERT_TRUE(TestUtils::waitUntil([&] { return log.countStartingWith(QStringLiteral("❌ 招待監視エラー: ")) == 1; }));
    // The invitation must still be there once the error has been logged, so a failing query
    // doesn't wipe what the user sees.
    EXPECT_EQ(world.invitations.pendingInvitations().size(), 1);
}

TEST_F(Invitations, AcceptChecksInOrder)
{
    using IE = InvitationError::Case;
    const InvitationData invitation = storeInvitation(invitee.email, QDateTime::currentDateTime());
    struct Case {
        const char* name;
        bool signedIn;
        std::optional<std::optional<QString>> recordTeam; // outer: record loaded; inner: its team id
        IE expected;
        QString message;
    };
    // std::optional<QString>() means a loaded record without a team, while std::nullopt means no
    // record at all. The last row shows that a team id that is present but empty counts as being
    // in another team, not as having none.
    const QList<Case> cases = {
        { "signed out", false, std::optional<QString>(), IE::notAuthenticated, QStringLiteral("ログインが必要です") },
        { "record not loaded", true, std::nullopt, IE::noUserData, QStringLiteral("ユーザーデータがありません") },
        { "already in this team", true, std::optional<QString>(teamId), IE::cannotAccept,
            InvitationError::alreadyInThisTeamMessage },
        { "in another team", true, std::optional<QString>(newRecordId()), IE::cannotAccept,
            InvitationError::inAnotherTeamMessage },
        { "empty team id", true, std::optional<QString>(QString()), IE::cannotAccept,
            InvitationError::inAnotherTeamMessage },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        if (test.signedIn)
            world.signIn(invitee);
        else
            world.signOut();
        // Cleared first, so that the "record not loaded" row doesn't see the record of the row
        // before it.
        world.userData.reset();
        if (test.recordTeam) {
            world.userData = UserData(invitee.uid, invitee.email);
            world.userData->teamId = *test.recordTeam;
        }
        try {
            await(world.invitations.acceptInvitation(invitation));
            ADD_FAILURE() << "accepted";
        } catch (const InvitationError& error) {
            EXPECT_EQ(error.value(), test.expected);
            EXPECT_EQ(error.errorDescription(), test.message);
        }
        EXPECT_FALSE(world.invitations.isLoading());
        // The first row runs signed out, so the invitee is signed in again before the invitation
        // is read back.
        world.signIn(invitee);
        EXPECT_EQ(storedInvitation(invitation.invitationId).status, InvitationStatus::pending);
    }
}

// The access rules would refuse it as well, but in their own English words.
TEST_F(Invitations, AnExpiredInvitationIsRefusedBeforeAnythingIsWritten)
{
    const InvitationData expired = storeInvitation(invitee.email, QDateTime::currentDateTime().addDays(-8));
    world.signIn(invitee);
    // The record is loaded and has no team, which leaves the expiry as the reason for the refusal.
    world.userData = world.user(invitee.uid);
    try {
        await(world.invitations.acceptInvitation(expired));
        ADD_FAILURE() << "accepted";
    } catch (const InvitationError& error) {
        EXPECT_EQ(error.value(), InvitationError::Case::expired);
        EXPECT_EQ(error.errorDescription(), QStringLiteral("この招待は期限切れです"));
    }
    // A refusal by rule travels in the exception alone; errorMessage() is set when a database
    // write fails.
    EXPECT_FALSE(world.invitations.errorMessage());
    EXPECT_EQ(storedInvitation(expired.invitationId).status, InvitationStatus::pending);
    EXPECT_FALSE(world.user(invitee.uid)->teamId);
}

TEST_F(Invitations, AcceptJoinsTheTeamWithTheInvitedRole)
{
    // storeInvitation() gives every invitation the member role, so the role is changed and the
    // document written a second time. Decoding the same encoded data makes the object passed to
    // acceptInvitation() match what is stored.
    const InvitationData asAdmin = *InvitationData::decode([&] {
        InvitationData data = storeInvitation(invitee.email, QDateTime::currentDateTime());
        data.role = TeamRole::admin;
        await(world.db().setDocument(Collection::invitations, data.invitationId, data.encode()));
        return data.encode();
    }());
    world.signIn(invitee);
    world.userData = world.user(invitee.uid);
    world.invitations.startListening(invitee.email);
    // Waits until the invitation is listed, since an empty list at the end would otherwise prove
    // nothing.
    ASSERT_TRUE(TestUtils::waitUntil([&] { return world.invitations.pendingInvitations().size() == 1; }));

    AppLogCapture log;
    await(world.invitations.acceptInvitation(asAdmin));
    EXPECT_EQ(world.user(invitee.uid)->teamId, teamId);
    EXPECT_EQ(world.user(invitee.uid)->teamRole, TeamRole::admin);
    EXPECT_TRUE(world.storedTeam(teamId)->adminIds.contains(invitee.uid));
    // An administrator is kept in both lists, so joining with that role has to add the uid to
    // each.
    EXPECT_TRUE(world.storedTeam(teamId)->memberIds.contains(invitee.uid));
    EXPECT_EQ(storedInvitation(asAdmin.invitationId).status, InvitationStatus::accepted);
    EXPECT_TRUE(log.lines().contains(QStringLiteral("✅ 招待承諾完了")));
    EXPECT_TRUE(TestUtils::waitUntil([&] { return world.invitations.pendingInvitations().isEmpty(); }));
}

TEST_F(Invitations, InvitationWithoutRoleJoinsAsMember)
{
    InvitationData invitation = storeInvitation(invitee.email, QDateTime::currentDateTime());
    // The document is written again without a role, and the object passed to acceptInvitation()
    // lacks it as well.
    invitation.role.reset();
    await(world.db().setDocument(Collection::invitations, invitation.invitationId, invitation.encode()));
    world.signIn(invitee);
    world.userData = world.user(invitee.uid);
    await(world.invitations.acceptInvitation(invitation));
    EXPECT_EQ(world.user(invitee.uid)->teamRole, TeamRole::member);
    // The whole list is compared: a missing role must not let the invitee in among the
    // administrators.
    EXPECT_EQ(world.storedTeam(teamId)->adminIds, QStringList { admin.uid });
}

TEST_F(Invitations, AcceptingAnInvitationToADissolvedTeamFails)
{
    const InvitationEmailInfo info = send(invitee.email);
    world.signIn(invitee);
    world.invitations.startListening(invitee.email);
    ASSERT_TRUE(TestUtils::waitUntil([&] { return world.invitations.pendingInvitations().size() == 1; }));
    // A copy is taken while the invitation still exists. It stands for a screen that offers an
    // invitation after the team behind it has gone.
    const InvitationData held = world.invitations.pendingInvitations().first();

    world.signIn(admin);
    await(world.team.dissolveTeam());

    world.signIn(invitee);
    world.userData = world.user(invitee.uid);
    const std::optional<QuiblyError> error = failureOf(world.invitations.acceptInvitation(held));
    ASSERT_TRUE(error);
    // The service's own checks find nothing wrong with the held copy, so the failure comes from
    // the database. That is why the general sentence is set as the message below.
    EXPECT_EQ(error->domain(), cloud::CloudError::databaseDomain);
    EXPECT_EQ(world.invitations.errorMessage(), QStringLiteral("招待の承諾に失敗しました"));
    EXPECT_FALSE(world.invitations.isLoading());
    EXPECT_FALSE(world.user(invitee.uid)->teamId);
    EXPECT_FALSE(world.storedTeam(teamId));
    Q_UNUSED(info)
}

TEST_F(Invitations, DeclineMarksTheInvitationAndKeepsAnEarlierSentence)
{
    // A failed send leaves its sentence in errorMessage(), which the decline further down then
    // finds in place.
    world.faults->failNext(cloud::CloudCall::commit, 1, unavailable());
    EXPECT_TRUE(sendFailure(invitee.email));
    const InvitationData invitation = storeInvitation(invitee.email, QDateTime::currentDateTime());
    world.signIn(invitee);
    await(world.invitations.declineInvitation(invitation));
    EXPECT_EQ(storedInvitation(invitation.invitationId).status, InvitationStatus::declined);
    // A decline that succeeds does not clear the older sentence.
    EXPECT_EQ(world.invitations.errorMessage(), QStringLiteral("招待の送信に失敗しました"));

    // Declining changes a single document with updateDocument, so the fault is set on that call
    // and not on commit. This time the failure replaces the older sentence.
    world.faults->failNext(cloud::CloudCall::updateDocument, 1, unavailable());
    EXPECT_TRUE(failureOf(world.invitations.declineInvitation(invitation)));
    EXPECT_EQ(world.invitations.errorMessage(), QStringLiteral("招待の辞退に失敗しました"));
    EXPECT_FALSE(world.invitations.isLoading());
}

TEST_F(Invitations, IdsThatAreNoUuidsNeverReachADocumentPath)
{
    InvitationData invitation = storeInvitation(invitee.email, QDateTime::currentDateTime());
    world.signIn(invitee);
    world.userData = world.user(invitee.uid);
    // Counted after the setup, so that only writes made by the accept and decline calls below can
    // change the sum.
    const int writes
        = world.faults->callCount(cloud::CloudCall::commit) + world.faults->callCount(cloud::CloudCall::updateDocument);

    InvitationData badId = invitation;
    // Joined into a path, this would lead out of the invitations collection to a user's document.
    badId.invitationId = QStringLiteral("../users/x");
    InvitationData badTeam = invitation;
    badTeam.teamId = QStringLiteral("teams/../x");
    // Each copy has one bad id and is otherwise valid, so both the invitation's id and the team's
    // id are shown to be checked.
    for (const InvitationData& bad : { badId, badTeam }) {
        const std::optional<QuiblyError> error = failureOf(world.invitations.acceptInvitation(bad));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), cloud::CloudError::invalidArgument);
    }
    EXPECT_TRUE(failureOf(world.invitations.declineInvitation(badId)));
    // An unchanged count proves that the ids were refused before a write was attempted; the error
    // code alone would not show where the refusal came from.
    EXPECT_EQ(
        world.faults->callCount(cloud::CloudCall::commit) + world.faults->callCount(cloud::CloudCall::updateDocument),
        writes);
    EXPECT_FALSE(world.invitations.isLoading());
}
