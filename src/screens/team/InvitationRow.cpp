#include "screens/team/InvitationRow.h"

#include "common/LocalizationService.h"
#include "screens/team/TeamStyle.h"
#include "services/InvitationError.h"
#include "services/InvitationService.h"
#include "services/TeamService.h"
#include "ui/UiStyle.h"
#include "ui/UiText.h"
#include "ui/WidgetTask.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The service words its refusals in Japanese only; an expired invitation is one the user can
// do nothing about but ask for a new one, so the row says so in the interface language.
QString failureText(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const InvitationError& refusal) {
        if (refusal.value() == InvitationError::Case::expired) {
            return trKey("この招待は期限切れです。管理者に新しい招待を依頼してください。");
        }
    } catch (...) {
    }
    return TeamStyle::describe(error);
}

} // namespace

InvitationRow::InvitationRow(
    InvitationData invitation, InvitationService& invitations, TeamService& teamService, QWidget* parent)
    : QFrame(parent)
    , m_invitation(std::move(invitation))
    , m_invitations(invitations)
    , m_teamService(teamService)
{
    setObjectName(QStringLiteral("invitationRow"));
    setStyleSheet(QStringLiteral("#invitationRow { background: rgba(128, 128, 128, 26); border-radius: 8px; }"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(8);

    auto* row = new QHBoxLayout();
    auto* texts = new QVBoxLayout();
    texts->setSpacing(4);
    m_team = new QLabel(this);
    UiStyle::setFont(m_team, UiStyle::TextStyle::subheadline, QFont::Medium);
    m_expiry = new QLabel(this);
    UiStyle::setFont(m_expiry, UiStyle::TextStyle::caption);
    UiStyle::setForeground(m_expiry, UiStyle::secondary(this));
    texts->addWidget(m_team);
    texts->addWidget(m_expiry);
    row->addLayout(texts);
    row->addStretch(1);

    m_decline = new QPushButton(trKey("辞退"), this);
    TeamStyle::makeBordered(m_decline);
    m_accept = new QPushButton(trKey("承諾"), this);
    TeamStyle::makeProminent(m_accept);
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    buttons->addWidget(m_decline);
    buttons->addWidget(m_accept);
    row->addLayout(buttons);
    layout->addLayout(row);

    m_error = TeamStyle::errorLabel(this);
    layout->addWidget(m_error);

    connect(m_accept, &QPushButton::clicked, this, &InvitationRow::accept);
    connect(m_decline, &QPushButton::clicked, this, &InvitationRow::decline);
    refresh();
}

QString InvitationRow::shortTeamId(const QString& teamId)
{
    return teamId.left(8) + QStringLiteral("...");
}

void InvitationRow::setInvitation(const InvitationData& invitation)
{
    m_invitation = invitation;
    refresh();
}

void InvitationRow::accept()
{
    run(true);
}

void InvitationRow::decline()
{
    run(false);
}

void InvitationRow::run(bool accepting)
{
    if (m_isProcessing)
        return;
    m_isProcessing = true;
    TeamStyle::setError(m_error, {});
    refresh();
    WidgetTask::start(this, [this, accepting](WidgetTask task) -> QCoro::Task<> {
        const InvitationData invitation = m_invitation;
        QString failure;
        try {
            if (accepting)
                co_await task.guard(m_invitations.acceptInvitation(invitation));
            else
                co_await task.guard(m_invitations.declineInvitation(invitation));
        } catch (const WidgetTask::OwnerGone&) {
            throw;
        } catch (...) {
            failure = failureText(std::current_exception());
        }
        // Even a failure to reach the server stays until the next press: text that vanishes on
        // its own leaves the user unsure whether the press did anything.
        TeamStyle::setError(m_error, failure);
        m_isProcessing = false;
        refresh();
        // Last: starting the listener may publish the team at once, and the tab then replaces
        // the whole no-team stack, this row included.
        if (accepting && failure.isEmpty())
            m_teamService.startListening(invitation.teamId);
    });
}

void InvitationRow::refresh()
{
    m_team->setText(trKey("チームID: ") + shortTeamId(m_invitation.teamId));
    m_expiry->setText(LocalizationService::shared().expiresInText(m_invitation.daysUntilExpiry()));
    m_accept->setEnabled(!m_isProcessing);
    m_decline->setEnabled(!m_isProcessing);
}
