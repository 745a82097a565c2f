#pragma once

#include "cloud/CloudServices.h"
#include "services/DissolveTeamResult.h"
#include "services/InvitationEmailInfo.h"
#include "services/TeamData.h"
#include "services/UserData.h"
#include "services/UserDataObserver.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QMap>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

class InvitationService;
class StripeService;

// The signed-in user's team: watches its document in "teams", loads the members' documents
// from "users", and carries out the team's membership, role and settings operations.
// Refused preconditions throw TeamError before any change; a failed hosted call sets
// errorMessage to the operation's sentence and passes the hosted error on unchanged.
class TeamService final : public QObject, public UserDataObserver {
    Q_OBJECT
    Q_PROPERTY(bool hasTeam READ hasTeam NOTIFY currentTeamChanged)
    Q_PROPERTY(QString teamName READ teamName NOTIFY currentTeamChanged)
    Q_PROPERTY(int memberCount READ memberCount NOTIFY teamMembersChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged)

public:
    using Clock = std::function<QDateTime()>;
    // The signed-in user's record as the user service publishes it (nothing while not loaded).
    using UserDataProvider = std::function<std::optional<UserData>()>;
    using MemberMap = QMap<QString, UserData>;

    // The services must outlive the instance.
    TeamService(
        cloud::CloudServices& cloud, InvitationService& invitations, StripeService& stripe, QObject* parent = nullptr);
    ~TeamService() override;

    // The process's instance, created on first use on the shared cloud services and wired to
    // the user service: it reads the user's record from it and hears every user snapshot.
    static TeamService& shared();
    // For tests: replaces the instance (a fresh one is not wired to the user service).
    static void installShared(std::unique_ptr<TeamService> service);

    void setUserDataProvider(UserDataProvider provider) { m_userData = std::move(provider); }
    void setClock(Clock clock) { m_now = std::move(clock); }

    // The listener chain, driven by the user service. A record without a team id ends the
    // team listener. A team snapshot is published only while the user's record (the
    // provider's, else the last one delivered here) names that team; with no record known
    // at all (startListening called directly) every snapshot of the watched team is.
    void onUserDataChanged(const UserData& userData) override;
    void startListening(const QString& teamId);
    void stopListening() override;

    // Membership and roles.
    QCoro::Task<> createTeam(QString name);
    QCoro::Task<> leaveTeam();
    QCoro::Task<> removeMember(QString userId);
    QCoro::Task<> promoteToAdmin(QString userId);
    QCoro::Task<> demoteToMember(QString userId);

    // Name, shared prompt, logo, inviting and dissolving.
    QCoro::Task<> updateTeamName(QString name);
    QCoro::Task<> updateCustomPrompt(QString prompt);
    // Stores JPEG bytes as the team's logo; returns the download URL written to "logoURL".
    QCoro::Task<QString> uploadLogo(QByteArray jpegData);
    QCoro::Task<> deleteLogo();
    QCoro::Task<InvitationEmailInfo> inviteMember(QString email, TeamRole role);
    QCoro::Task<DissolveTeamResult> dissolveTeam();

    const std::optional<TeamData>& currentTeam() const { return m_currentTeam; }
    bool hasTeam() const { return m_currentTeam.has_value(); }
    QString teamName() const { return m_currentTeam ? m_currentTeam->name : QString(); }
    const MemberMap& teamMembers() const { return m_teamMembers; }
    int memberCount() const { return static_cast<int>(m_teamMembers.size()); }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }
    bool isListening() const { return m_teamListener.has_value() && m_teamListener->isActive(); }

signals:
    void currentTeamChanged();
    void teamMembersChanged();
    void isLoadingChanged(bool isLoading);
    void errorMessageChanged();
    // The connection to the Quibly server is open again and the listeners are back: a failure
    // to reach it that a screen still shows is stale. Never emitted by the embedded backend.
    void connectionRestored();

private:
    void handleTeamSnapshot(
        const std::optional<cloud::DocumentSnapshot>& snapshot, const std::optional<cloud::CloudError>& error);
    QCoro::Task<> fetchMembers(QStringList memberIds, quint64 generation);
    void removeTeamListener();
    // Whether the user's record (if any is known) names `teamId`.
    bool recordAllows(const QString& teamId) const;

    // The guards, in the order the operations test them.
    cloud::AuthUser requireSignedIn() const;
    TeamData requireTeam() const;
    static void requireAdmin(const TeamData& team, const QString& uid);

    // Removes the user from the team: the user's document first, then the team's.
    cloud::WriteBatch membershipRemoval(const QString& userId, const QString& teamId, const QDateTime& now) const;
    cloud::WriteBatch roleChange(
        const QString& userId, TeamRole role, const QString& teamId, const QDateTime& now) const;
    // The failure pattern: the operation's sentence, then the loading flag down when it was up.
    void fail(const QString& sentence, bool wasLoading);

    void setCurrentTeam(const std::optional<TeamData>& team);
    void setTeamMembers(MemberMap members);
    void setLoading(bool loading);
    void setErrorMessage(const std::optional<QString>& message);

    cloud::Authentication& m_auth;
    cloud::Database& m_db;
    cloud::FileStorage& m_storage;
    InvitationService& m_invitations;
    StripeService& m_stripe;
    UserDataProvider m_userData;
    Clock m_now;

    std::optional<TeamData> m_currentTeam;
    MemberMap m_teamMembers;
    bool m_isLoading = false;
    std::optional<QString> m_errorMessage;
    std::optional<cloud::ListenerRegistration> m_teamListener;
    QString m_watchedTeamId;
    std::optional<UserData> m_deliveredRecord;
    // One number per published team state: a member load that belongs to an earlier state,
    // or that finishes after the values were cleared, is dropped.
    quint64 m_membersGeneration = 0;
};
