/*
 * Matches each new list of invitations against the rows on screen: known ids keep their widget,
 * new ids get one, and the rest are removed.
 */
#include "screens/team/PendingInvitationsView.h"

#include "screens/team/InvitationRow.h"
#include "screens/team/TeamGroupBox.h"
#include "ui/UiText.h"

#include <QHash>
#include <QVBoxLayout>

PendingInvitationsView::PendingInvitationsView(
    InvitationService& invitations, TeamService& teamService, QWidget* parent)
    : QWidget(parent)
    , m_invitations(invitations)
    , m_teamService(teamService)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* box = new TeamGroupBox(this);
    box->setTitle(QStringLiteral("envelope.badge"), trKey("受信した招待"));
    m_rowLayout = new QVBoxLayout();
    m_rowLayout->setSpacing(12);
    box->rows()->addLayout(m_rowLayout);
    layout->addWidget(box);
}

void PendingInvitationsView::setInvitations(const QList<InvitationData>& invitations)
{
    QHash<QString, InvitationRow*> old;
    for (InvitationRow* row : std::as_const(m_rows))
        old.insert(row->invitation().invitationId, row);
    QList<InvitationRow*> rows;
    for (const InvitationData& invitation : invitations) {
        // take() also removes the entry, so what remains in `old` is gone from the list. With rows
        // A and B and a new list B, C: B is reused, C is created, A is left over.
        InvitationRow* row = old.take(invitation.invitationId);
        if (row)
            row->setInvitation(invitation);
        else
            row = new InvitationRow(invitation, m_invitations, m_teamService, this);
        rows.append(row);
    }
    // Only detaches the rows from the layout; adding them again below gives the new order.
    for (InvitationRow* row : std::as_const(m_rows))
        m_rowLayout->removeWidget(row);
    for (InvitationRow* gone : std::as_const(old)) {
        gone->hide();
        // Deferred, since a row's own code may still be running; hidden first so it does not
        // linger on screen.
        gone->deleteLater();
    }
    for (InvitationRow* row : std::as_const(rows))
        m_rowLayout->addWidget(row);
    m_rows = rows;
}
