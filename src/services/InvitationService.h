#pragma once

#include "cloud/CloudServices.h"
#include "services/InvitationData.h"
#include "services/InvitationEmailInfo.h"
#include "services/TeamData.h"
#include "services/UserData.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QObject>

#include <array>
#include <functional>
#include <memory>
#include <optional>

// Invitations into a team by e-mail address: the signed-in user's pending invitations (live
// queries by the address's key and, for invitations of older apps, by the exact address),
// sending an invitation together with its mail document, accepting and declining. Addresses
// are compared by MailAddress::key: one mailbox however it is spelled. Preconditions fail with InvitationError;
// database failures are passed on unchanged.
class InvitationService final : public QObject {
    Q_OBJECT
    Q_PROPERTY(int pendingInvitationCount READ pendingInvitationCount NOTIFY pendingInvitationsChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged)

public:
    using Clock = std::function<QDateTime()>;
    // The signed-in user's record as the user service publishes it (nothing while not loaded).
    using UserDataProvider = std::function<std::optional<UserData>()>;

    static const QString sendFailureMessage; // "招待の送信に失敗しました"
    static const QString acceptFailureMessage; // "招待の承諾に失敗しました"
    static const QString declineFailureMessage; // "招待の辞退に失敗しました"

    // The services must outlive the instance.
    explicit InvitationService(cloud::CloudServices& cloud, QObject* parent = nullptr);
    ~InvitationService() override;

    // The process's instance on the shared cloud services, reading the user's record from the
    // user service.
    static InvitationService& shared();
    static void installShared(std::unique_ptr<InvitationService> service);

    void setUserDataProvider(UserDataProvider provider) { m_userData = std::move(provider); }
    void setClock(Clock clock) { m_now = std::move(clock); }

    // Replaces the running queries with those for this address (by its key, and exactly as
    // written for invitations that carry no key); the list keeps its contents until each new
    // query has answered once (with results or an error).
    void startListening(const QString& email);
    void stopListening();

    QCoro::Task<InvitationEmailInfo> sendInvitation(
        QString email, TeamData team, QMap<QString, UserData> members, TeamRole role);
    QCoro::Task<> acceptInvitation(InvitationData invitation);
    QCoro::Task<> declineInvitation(InvitationData invitation);

    const QList<InvitationData>& pendingInvitations() const { return m_pendingInvitations; }
    int pendingInvitationCount() const { return static_cast<int>(m_pendingInvitations.size()); }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }
    bool isListening() const;

signals:
    void pendingInvitationsChanged();
    void isLoadingChanged(bool isLoading);
    void errorMessageChanged();

private:
    // One live query of the user's pending invitations, with what it last found.
    struct InvitationQuery {
        std::optional<cloud::ListenerRegistration> listener;
        QMap<QString, InvitationData> found; // by document id
        bool answered = false; // a snapshot or an error since it started
    };

    void removeListeners();
    void handleInvitationSnapshot(InvitationQuery& query, const std::optional<cloud::QuerySnapshot>& snapshot,
        const std::optional<cloud::CloudError>& error);
    void validateInvitation(const QString& email, const std::optional<cloud::AuthUser>& user, const TeamData& team,
        const QMap<QString, UserData>& members) const;
    // Only pending invitations that have not expired block a new one: an expired invitation
    // is invisible to the invitee and must not lock the address out for good.
    QCoro::Task<> checkNotInvited(const QString& email, const QString& teamId);
    static void checkCanAccept(const UserData& user, const InvitationData& invitation);
    QCoro::Task<> commitAcceptance(InvitationData invitation);

    void setPendingInvitations(QList<InvitationData> invitations);
    void setLoading(bool loading);
    void setErrorMessage(const std::optional<QString>& message);

    cloud::Authentication& m_auth;
    cloud::Database& m_db;
    UserDataProvider m_userData;
    Clock m_now;

    QList<InvitationData> m_pendingInvitations;
    bool m_isLoading = false;
    std::optional<QString> m_errorMessage;
    // By emailKey, and by the exact address; the list is the union of their results.
    std::array<InvitationQuery, 2> m_invitationQueries;
};
