#pragma once

#include "services/InvitationData.h"

#include <QFrame>

class InvitationService;
class QLabel;
class QPushButton;
class TeamService;

// One received invitation: the shortened team id, the days left, and decline / accept. Neither
// asks for confirmation. After an accept the row starts the team listener itself, so the tab
// can switch to the team stack without waiting for the user record's round trip.
class InvitationRow final : public QFrame {
    Q_OBJECT

public:
    // The services must outlive the row.
    InvitationRow(
        InvitationData invitation, InvitationService& invitations, TeamService& teamService, QWidget* parent = nullptr);

    // The first 8 characters of the id and "..." (the whole id when shorter).
    static QString shortTeamId(const QString& teamId);

    const InvitationData& invitation() const { return m_invitation; }
    // A newer copy of the same invitation (the expiry text follows it).
    void setInvitation(const InvitationData& invitation);

    bool isProcessing() const { return m_isProcessing; }
    QPushButton* acceptButton() const { return m_accept; }
    QPushButton* declineButton() const { return m_decline; }
    QLabel* errorLabel() const { return m_error; }
    QLabel* teamLabel() const { return m_team; }
    QLabel* expiryLabel() const { return m_expiry; }

    void accept();
    void decline();

private:
    void run(bool accepting);
    void refresh();

    InvitationData m_invitation;
    InvitationService& m_invitations;
    TeamService& m_teamService;
    bool m_isProcessing = false;
    QLabel* m_team;
    QLabel* m_expiry;
    QPushButton* m_decline;
    QPushButton* m_accept;
    QLabel* m_error;
};
