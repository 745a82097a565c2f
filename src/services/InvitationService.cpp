#include "services/InvitationService.h"

#include "common/AppConstants.h"
#include "common/AppLog.h"
#include "common/MailAddress.h"
#include "services/InvitationEmail.h"
#include "services/InvitationError.h"
#include "services/RecordId.h"
#include "services/TeamServiceIds.h"
#include "services/UserService.h"

#include <QPointer>

namespace Collection = AppConstants::FirestoreCollection;

namespace {

std::unique_ptr<InvitationService>& sharedInstance()
{
    static std::unique_ptr<InvitationService> instance;
    return instance;
}

} // namespace

const QString InvitationService::sendFailureMessage = QStringLiteral("招待の送信に失敗しました");
const QString InvitationService::acceptFailureMessage = QStringLiteral("招待の承諾に失敗しました");
const QString InvitationService::declineFailureMessage = QStringLiteral("招待の辞退に失敗しました");

InvitationService::InvitationService(cloud::CloudServices& cloud, QObject* parent)
    : QObject(parent)
    , m_auth(cloud.auth())
    , m_db(cloud.db())
    , m_userData([] { return std::optional<UserData>(); })
    , m_now([] { return QDateTime::currentDateTime(); })
{
}

InvitationService::~InvitationService()
{
    if (m_invitationListener)
        m_invitationListener->remove();
}

InvitationService& InvitationService::shared()
{
    std::unique_ptr<InvitationService>& instance = sharedInstance();
    if (!instance) {
        instance = std::make_unique<InvitationService>(cloud::CloudServices::shared());
        instance->setUserDataProvider([] { return UserService::shared().currentUserData(); });
    }
    return *instance;
}

void InvitationService::installShared(std::unique_ptr<InvitationService> service)
{
    sharedInstance() = std::move(service);
}

void InvitationService::startListening(const QString& email)
{
    if (m_invitationListener)
        m_invitationListener->remove();
    const cloud::Query query = cloud::Query(Collection::invitations)
                                   .whereEqualTo(InvitationData::Key::email, email)
                                   .whereEqualTo(InvitationData::Key::status, toRaw(InvitationStatus::pending));
    QPointer<InvitationService> self(this);
    m_invitationListener = m_db.addQueryListener(query,
        [self](const std::optional<cloud::QuerySnapshot>& snapshot, const std::optional<cloud::CloudError>& error) {
            if (self)
                self->handleInvitationSnapshot(snapshot, error);
        });
}

void InvitationService::stopListening()
{
    if (m_invitationListener)
        m_invitationListener->remove();
    m_invitationListener.reset();
    setPendingInvitations({});
}

void InvitationService::handleInvitationSnapshot(
    const std::optional<cloud::QuerySnapshot>& snapshot, const std::optional<cloud::CloudError>& error)
{
    if (error) {
        appLog(QStringLiteral("❌ 招待監視エラー: ") + error->description());
        return;
    }
    if (!snapshot)
        return;
    const QDateTime now = m_now();
    QList<InvitationData> invitations;
    for (const cloud::DocumentSnapshot& document : snapshot->documents) {
        std::optional<InvitationData> invitation = InvitationData::decode(document.data);
        if (invitation && !invitation->isExpired(now))
            invitations.append(std::move(*invitation));
    }
    setPendingInvitations(std::move(invitations));
}

void InvitationService::validateInvitation(const QString& email, const std::optional<cloud::AuthUser>& user,
    const TeamData& team, const QMap<QString, UserData>& members) const
{
    if (!user)
        throw InvitationError(InvitationError::Case::notAuthenticated);
    if (!team.adminIds.contains(user->uid))
        throw InvitationError(InvitationError::Case::notAdmin);
    if (user->email && *user->email == email)
        throw InvitationError(InvitationError::Case::cannotInviteSelf);
    for (const UserData& member : members) {
        if (member.email == email)
            throw InvitationError::alreadyMember(member.email);
    }
    // The relay would refuse it only after the screen said "sent", and nobody would be told.
    if (!MailAddress::isValid(email))
        throw InvitationError(InvitationError::Case::invalidEmail);
}

QCoro::Task<> InvitationService::checkNotInvited(const QString& email, const QString& teamId)
{
    const cloud::Query query = cloud::Query(Collection::invitations)
                                   .whereEqualTo(InvitationData::Key::teamId, teamId)
                                   .whereEqualTo(InvitationData::Key::email, email)
                                   .whereEqualTo(InvitationData::Key::status, toRaw(InvitationStatus::pending));
    const cloud::QuerySnapshot found = co_await m_db.getDocuments(query);
    const QDateTime now = m_now();
    // Deliberately unlike Quibly's first version, which looked at the status alone: an invitation
    // past its expiry stays "pending" in the database (nothing writes "expired") and the invitee
    // no longer sees it, so counting it would keep that address out of the team for good. Only
    // a live invitation blocks a new one; the expired one is left as it is.
    for (const cloud::DocumentSnapshot& document : found.documents) {
        // A document that cannot be read may still be a live invitation: it blocks.
        const std::optional<InvitationData> invitation = InvitationData::decode(document.data);
        if (!invitation || !invitation->isExpired(now))
            throw InvitationError(InvitationError::Case::alreadyInvited);
    }
}

QCoro::Task<InvitationEmailInfo> InvitationService::sendInvitation(
    QString email, TeamData team, QMap<QString, UserData> members, TeamRole role)
{
    const std::optional<cloud::AuthUser> user = m_auth.currentUser();
    if (!user)
        throw InvitationError(InvitationError::Case::notAuthenticated);
    validateInvitation(email, user, team, members);
    TeamServiceIds::requireUuid(team.teamId, "team id");
    co_await checkNotInvited(email, team.teamId);

    setLoading(true);
    setErrorMessage(std::nullopt);

    const QDateTime now = m_now();
    const InvitationData invitation = InvitationData::create(newRecordId(), email, team.teamId, user->uid, role, now);
    cloud::WriteBatch batch;
    batch.set(Collection::invitations, invitation.invitationId, invitation.encode());
    // The e-mail is stored under the invitation's id: whoever deletes the invitation before it is
    // sent (a dissolution) finds its e-mail too.
    batch.set(Collection::mail, invitation.invitationId,
        makeInvitationMail(email, team.name, user->email, role, invitation.expiresAt));
    try {
        co_await m_db.commit(std::move(batch));
    } catch (const QuiblyError& error) {
        // The server mails an invitation only from a confirmed address, and says so as it does
        // for an accept: the app tells it in the interface language.
        const bool unverified = InvitationError::isEmailNotVerified(error);
        const InvitationError refusal(InvitationError::Case::emailNotVerified);
        setErrorMessage(unverified ? refusal.localizedDescription() : sendFailureMessage);
        setLoading(false);
        if (unverified)
            throw refusal;
        throw;
    }

    appLog(QStringLiteral("✅ 招待送信完了: ") + email + QStringLiteral(" (役割: ") + japaneseRoleLabel(role)
        + QStringLiteral(")"));
    InvitationEmailInfo info;
    info.toEmail = email;
    info.teamName = team.name;
    info.inviterEmail = InvitationEmail::inviterName(user->email);
    info.expiresAt = invitation.expiresAt;
    info.role = role;
    setLoading(false);
    co_return info;
}

void InvitationService::checkCanAccept(const UserData& user, const InvitationData& invitation)
{
    if (!user.teamId)
        return;
    throw InvitationError::cannotAccept(*user.teamId == invitation.teamId ? InvitationError::alreadyInThisTeamMessage
                                                                          : InvitationError::inAnotherTeamMessage);
}

QCoro::Task<> InvitationService::acceptInvitation(InvitationData invitation)
{
    if (!m_auth.currentUser())
        throw InvitationError(InvitationError::Case::notAuthenticated);
    const std::optional<UserData> userData = m_userData();
    if (!userData)
        throw InvitationError(InvitationError::Case::noUserData);
    checkCanAccept(*userData, invitation);
    // The access rules refuse it too, but only with their own words.
    if (invitation.isExpired(m_now()))
        throw InvitationError(InvitationError::Case::expired);
    co_await commitAcceptance(std::move(invitation));
}

QCoro::Task<> InvitationService::commitAcceptance(InvitationData invitation)
{
    const std::optional<cloud::AuthUser> user = m_auth.currentUser();
    if (!user)
        throw InvitationError(InvitationError::Case::notAuthenticated);
    TeamServiceIds::requireUuid(invitation.invitationId, "invitation id");
    TeamServiceIds::requireUuid(invitation.teamId, "team id");

    setLoading(true);
    setErrorMessage(std::nullopt);
    const cloud::Value now(m_now());
    const TeamRole role = invitation.effectiveRole();

    cloud::FieldUpdates invitationUpdate;
    invitationUpdate.insert(InvitationData::Key::status, toRaw(InvitationStatus::accepted));
    cloud::FieldUpdates userUpdate;
    userUpdate.insert(UserData::Key::teamId, invitation.teamId);
    userUpdate.insert(UserData::Key::teamRole, toRaw(role));
    userUpdate.insert(UserData::Key::updatedAt, now);
    cloud::FieldUpdates teamUpdate;
    teamUpdate.insert(TeamData::Key::memberIds, cloud::FieldValue::arrayUnion({ cloud::Value(user->uid) }));
    teamUpdate.insert(TeamData::Key::updatedAt, now);
    if (role == TeamRole::admin)
        teamUpdate.insert(TeamData::Key::adminIds, cloud::FieldValue::arrayUnion({ cloud::Value(user->uid) }));

    cloud::WriteBatch batch;
    batch.update(Collection::invitations, invitation.invitationId, std::move(invitationUpdate));
    batch.update(Collection::users, user->uid, std::move(userUpdate));
    batch.update(Collection::teams, invitation.teamId, std::move(teamUpdate));
    try {
        co_await m_db.commit(std::move(batch));
    } catch (const QuiblyError& error) {
        // The server's own words are English: the app says this refusal in the interface language.
        const bool unverified = InvitationError::isEmailNotVerified(error);
        const InvitationError refusal(InvitationError::Case::emailNotVerified);
        setErrorMessage(unverified ? refusal.localizedDescription() : acceptFailureMessage);
        setLoading(false);
        if (unverified)
            throw refusal;
        throw;
    }
    appLog(QStringLiteral("✅ 招待承諾完了"));
    setLoading(false);
}

QCoro::Task<> InvitationService::declineInvitation(InvitationData invitation)
{
    TeamServiceIds::requireUuid(invitation.invitationId, "invitation id");
    setLoading(true);
    cloud::FieldUpdates update;
    update.insert(InvitationData::Key::status, toRaw(InvitationStatus::declined));
    try {
        co_await m_db.updateDocument(Collection::invitations, invitation.invitationId, std::move(update));
    } catch (const QuiblyError&) {
        setErrorMessage(declineFailureMessage);
        setLoading(false);
        throw;
    }
    appLog(QStringLiteral("✅ 招待辞退完了"));
    setLoading(false);
}

void InvitationService::setPendingInvitations(QList<InvitationData> invitations)
{
    if (m_pendingInvitations == invitations)
        return;
    m_pendingInvitations = std::move(invitations);
    emit pendingInvitationsChanged();
}

void InvitationService::setLoading(bool loading)
{
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    emit isLoadingChanged(loading);
}

void InvitationService::setErrorMessage(const std::optional<QString>& message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = message;
    emit errorMessageChanged();
}
