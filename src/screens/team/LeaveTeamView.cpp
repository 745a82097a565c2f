/*
 * Shows the leave row and carries a click through to the service: the click opens a question, its
 * confirmation calls leaveTeam(), and a coroutine awaits the service and writes any failure under
 * the row. m_isLeaving keeps a second question or call from starting meanwhile, and refresh()
 * copies it to the button after each change.
 */
#include "screens/team/LeaveTeamView.h"

#include "screens/team/BusyButton.h"
#include "screens/team/TeamConfirmation.h"
#include "screens/team/TeamGroupBox.h"
#include "screens/team/TeamStyle.h"
#include "services/TeamService.h"
#include "ui/UiStyle.h"
#include "ui/UiText.h"
#include "ui/WidgetTask.h"

#include <QLabel>
#include <QMessageBox>
#include <QVBoxLayout>

namespace {

QString leaveText()
{
    return trKey("チームを退出");
}

} // namespace

LeaveTeamView::LeaveTeamView(TeamService& teamService, QWidget* parent)
    : QWidget(parent)
    , m_teamService(teamService)
{
    TeamStyle::ensureIcons();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* box = new TeamGroupBox(this);

    auto* text = new QLabel(leaveText(), box);
    UiStyle::setForeground(text, UiStyle::red());
    m_leave = TeamStyle::addActionRow(
        box, QStringLiteral("rectangle.portrait.and.arrow.right"), UiStyle::red(), text, leaveText(), UiStyle::red());

    m_error = TeamStyle::errorLabel(box);
    box->rows()->addWidget(m_error);
    layout->addWidget(box);

    connect(m_leave, &QPushButton::clicked, this, &LeaveTeamView::confirmLeave);
    refresh();
}

QPushButton* LeaveTeamView::leaveButton() const
{
    return m_leave;
}

QMessageBox* LeaveTeamView::confirmation() const
{
    return m_confirmation;
}

void LeaveTeamView::confirmLeave()
{
    // The QPointer turns null once the message box is deleted, so the question can then be asked
    // again.
    if (m_isLeaving || m_confirmation)
        return;
    m_confirmation = TeamConfirmation::ask(
        this, trKey("本当にチームを退出しますか？"), QString(), leaveText(), [this] { leaveTeam(); });
}

void LeaveTeamView::leaveTeam()
{
    // Tested here too, since this method is public and can be called without the question.
    if (m_isLeaving)
        return;
    m_isLeaving = true;
    TeamStyle::setError(m_error, {});
    refresh();
    WidgetTask::start(this, [this](WidgetTask task) -> QCoro::Task<> {
        QString failure;
        try {
            co_await task.guard(m_teamService.leaveTeam());
        } catch (const WidgetTask::OwnerGone&) {
            // Must come before the catch-all: the view no longer exists, and the lines after the
            // try block use its members.
            throw;
        } catch (...) {
            failure = TeamStyle::describe(std::current_exception());
        }
        // An empty text, as after success, leaves no error showing.
        TeamStyle::setError(m_error, failure);
        m_isLeaving = false;
        refresh();
    });
}

void LeaveTeamView::refresh()
{
    m_leave->setEnabled(!m_isLeaving);
    m_leave->setBusy(m_isLeaving);
}
