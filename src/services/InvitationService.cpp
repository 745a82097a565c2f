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

#include <algorithm>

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
    removeListeners();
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
    removeListeners();
    // An invitation names its invitee as the inviter typed the address; the app finds it by the
    // address's key, and those of older apps, which carry no key, by the address exactly.
    const std::array<std::pair<QString, QString>, 2> filters
        = { { { InvitationData::Key::emailKey, MailAddress::key(email) }, { InvitationData::Key::email, email } } };
    // All reset before any listener starts: a listener may answer while it is being added.
    for (InvitationQuery& query : m_invitationQueries)
        query = InvitationQuery();
    QPointer<InvitationService> self(this);
    for (std::size_t i = 0; i < filters.size(); ++i) {
        m_invitationQueries[i].listener
            = m_db.addQueryListener(cloud::Query(Collection::invitations)
                                        .whereEqualTo(filters[i].first, filters[i].second)
                                        .whereEqualTo(InvitationData::Key::status, toRaw(InvitationStatus::pending)),
                [self, i](const std::optional<cloud::QuerySnapshot>& snapshot,
                    const std::optional<cloud::CloudError>& error) {
                    if (self)
                        self->handleInvitationSnapshot(self->m_invitationQueries[i], snapshot, error);
                });
    }
}

void InvitationService::stopListening()
{
    removeListeners();
    for (InvitationQuery& query : m_invitationQueries)
        query = InvitationQuery();
    setPendingInvitations({});
}

bool InvitationService::isListening() const
{
    return std::any_of(m_invitationQueries.cbegin(), m_invitationQueries.cend(),
        [](const InvitationQuery& query) { return query.listener && query.listener->isActive(); });
}

void InvitationService::removeListeners()
{
    for (InvitationQuery& query : m_invitationQueries) {
        if (query.listener)
            query.listener->remove();
    }
}

void InvitationService::handleInvitationSnapshot(InvitationQuery& query,
    const std::optional<cloud::QuerySnapshot>& snapshot, const std::optional<cloud::CloudError>& error)
{
    if (error) {
        // The other query's results still show (an older server refuses a query by key).
        appLog(QStringLiteral("❌ 招待監視エラー: ") + error->description());
        query.answered = true;
    } else if (snapshot) {
        const QDateTime now = m_now();
        QMap<QString, InvitationData> found;
        for (const cloud::DocumentSnapshot& document : snapshot->documents) {
            std::optional<InvitationData> invitation = InvitationData::decode(document.data);
            if (invitation && !invitation->isExpired(now))
                found.insert(document.id, std::move(*invitation));
        }
        // Both ask for pending invitations, and an invitation's address and key never change: one
        // that leaves this query (answered, removed) has left the other as well, whose snapshot
        // may come a moment later.
        query.found.swap(found);
        for (auto it = found.cbegin(); it != found.cend(); ++it) {
            if (query.found.contains(it.key()))
                continue;
            for (InvitationQuery& other : m_invitationQueries) {
                if (&other != &query)
                    other.found.remove(it.key());
            }
        }
        query.answered = true;
    } else {
        return;
    }
    // Until both have answered, the list keeps what it showed: no half list in between.
    QMap<QString, InvitationData> merged;
    for (const InvitationQuery& each : m_invitationQueries) {
        if (!each.answered)
            return;
        merged.insert(each.found);
    }
    setPendingInvitations(merged.values());
}

void InvitationService::validateInvitation(const QString& email, const std::optional<cloud::AuthUser>& user,
    const TeamData& team, const QMap<QString, UserData>& members) const
{
    if (!user)
        throw InvitationError(InvitationError::Case::notAuthenticated);
    if (!team.adminIds.contains(user->uid))
        throw InvitationError(InvitationError::Case::notAdmin);
    const QString key = MailAddress::key(email);
    if (user->email && MailAddress::key(*user->email) == key)
        throw InvitationError(InvitationError::Case::cannotInviteSelf);
    for (const UserData& member : members) {
        if (MailAddress::key(member.email) == key)
            throw InvitationError::alreadyMember(member.email);
    }
    // The relay would refuse it only after the screen said "sent", and nobody would be told.
    if (!MailAddress::isValid(email))
        throw InvitationError(InvitationError::Case::invalidEmail);
}

QCoro::Task<> InvitationService::checkNotInvited(const QString& email, const QString& teamId)
{
    // The team's pending invitations, compared by key: an invitation to the same mailbox spelled
    // otherwise, or made by an older app that filed no key, is the same invitation.
    const cloud::Query query = cloud::Query(Collection::invitations)
                                   .whereEqualTo(InvitationData::Key::teamId, teamId)
                                   .whereEqualTo(InvitationData::Key::status, toRaw(InvitationStatus::pending));
    const cloud::QuerySnapshot found = co_await m_db.getDocuments(query);
    const QString key = MailAddress::key(email);
    const QDateTime now = m_now();
    // Deliberately unlike Quibly's first version, which looked at the status alone: an invitation
    // past its expiry stays "pending" in the database (nothing writes "expired") and the invitee
    // no longer sees it, so counting it would keep that address out of the team for good. Only
    // a live invitation blocks a new one; the expired one is left as it is.
    for (const cloud::DocumentSnapshot& document : found.documents) {
        const cloud::Value* to = document.field(InvitationData::Key::email);
        if (!to || !to->string() || MailAddress::key(*to->string()) != key)
            continue;
        // A document to the address that cannot be read may still be a live invitation: it blocks.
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
