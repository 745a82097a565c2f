#pragma once

#include "services/InvitationData.h"

#include <QList>
#include <QWidget>

class InvitationRow;
class InvitationService;
class QVBoxLayout;
class TeamService;

// The received invitations of the no-team stack, one row each in the service's order. Rows are
// kept by invitation id across updates, so a row that is processing or shows an error keeps
// that state while the list around it changes.
class PendingInvitationsView final : public QWidget {
    Q_OBJECT

public:
    // The services must outlive the view.
    PendingInvitationsView(InvitationService& invitations, TeamService& teamService, QWidget* parent = nullptr);

    void setInvitations(const QList<InvitationData>& invitations);
    QList<InvitationRow*> rows() const { return m_rows; }

private:
    InvitationService& m_invitations;
    TeamService& m_teamService;
    QVBoxLayout* m_rowLayout;
    QList<InvitationRow*> m_rows;
};
