/*
 * Asks before dissolving the team, runs the service call as a task and reports how it ended. A
 * click leads to the confirmation, whose callback starts the call; failure is written into this
 * box, success opens a notice on the window. The button follows the service's loading state rather
 * than a flag of its own.
 */
#include "screens/team/DissolveTeamView.h"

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

QString dissolveText()
{
    return trKey("解散する");
}

} // namespace

DissolveTeamView::DissolveTeamView(TeamService& teamService, QWidget* parent)
    : QWidget(parent)
    , m_teamService(teamService)
{
    TeamStyle::ensureIcons();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* box = new TeamGroupBox(this);

    auto* text = new QLabel(trKey("チームを解散"), box);
    UiStyle::setFont(text, UiStyle::TextStyle::body, QFont::Medium);
    UiStyle::setForeground(text, UiStyle::orange());
    m_dissolve = TeamStyle::addActionRow(
        box, QStringLiteral("exclamationmark.triangle.fill"), UiStyle::orange(), text, dissolveText(), UiStyle::red());

    m_warning = new QLabel(trKey("チームを解散すると、全メンバーに解散通知メールが送信されます。"), box);
    UiStyle::setFont(m_warning, UiStyle::TextStyle::caption);
    UiStyle::setForeground(m_warning, UiStyle::secondary(box));
    m_warning->setWordWrap(true);
    box->rows()->addWidget(m_warning);

    m_error = TeamStyle::errorLabel(box);
    box->rows()->addWidget(m_error);
    layout->addWidget(box);

    connect(m_dissolve, &QPushButton::clicked, this, &DissolveTeamView::confirmDissolve);
    connect(&m_teamService, &TeamService::isLoadingChanged, this, &DissolveTeamView::refresh);
    refresh();
}

QPushButton* DissolveTeamView::dissolveButton() const
{
    return m_dissolve;
}

QMessageBox* DissolveTeamView::confirmation() const
{
    return m_confirmation;
}

void DissolveTeamView::confirmDissolve()
{
    // A click does nothing while the service is loading or a question is already open, so two
    // confirmations cannot stack up.
    if (m_teamService.isLoading() || m_confirmation)
        return;
    m_confirmation = TeamConfirmation::ask(this, trKey("チームを解散しますか？"),
        trKey("この操作は取り消せません。\n全メンバーに解散通知メールが送信されます。"), dissolveText(),
        [this] { dissolveTeam(); });
}

void DissolveTeamView::dissolveTeam()
{
    TeamStyle::setError(m_error, {});
    // By the time the call returns the team is cleared and the team tab has dropped this box,
    // so the task belongs to the window, which shows the result.
    QWidget* host = window();
    // Becomes null if the view is deleted during the call. The task therefore captures this
    // pointer, the window and the service, never the bare view.
    const QPointer<DissolveTeamView> self(this);
    TeamService* service = &m_teamService;
    WidgetTask::start(host, [self, host, service](WidgetTask task) -> QCoro::Task<> {
        QString failure;
        std::optional<DissolveTeamResult> result;
        try {
            result = co_await task.guard(service->dissolveTeam());
        } catch (const WidgetTask::OwnerGone&) {
            // Passed on so that the general handler below does not report the owner's end as a
            // failed call.
            throw;
        } catch (...) {
            failure = TeamStyle::describe(std::current_exception());
        }
        // Failure ends here, with the message shown only if the box still exists; the result is
        // read only after a successful call.
        if (!failure.isEmpty()) {
            if (self)
                TeamStyle::setError(self->m_error, failure);
            co_return;
        }
        if (self)
            self->m_isDissolved = true;
        QMessageBox* notice = TeamConfirmation::inform(host, trKey("チームを解散しました"), resultMessage(*result));
        notice->setObjectName(QStringLiteral("teamDissolvedNotice"));
    });
}

// Tells three cases apart: no list means the outcome of the mails is unknown, an empty list means
// all were notified, and otherwise the members left out follow, one per line.
QString DissolveTeamView::resultMessage(const DissolveTeamResult& result)
{
    if (!result.unnotifiedMembers)
        return trKey("チームを解散しました。解散通知メールが全メンバーに送信されたかどうかは確認できませんでした。");
    if (result.unnotifiedMembers->isEmpty())
        return trKey("全メンバーに解散通知メールを送信しました。");
    const QString members = result.unnotifiedMembers->join(QLatin1Char('\n'));
    return trKey("次のメンバーには解散通知メールを送信できませんでした:\n") + members;
}

// Runs once at construction, to pick up a load already in progress, and then at each change of the
// loading state.
void DissolveTeamView::refresh()
{
    const bool busy = m_teamService.isLoading();
    m_dissolve->setEnabled(!busy);
    m_dissolve->setBusy(busy);
}
