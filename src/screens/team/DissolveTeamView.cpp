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
    return tr3(QStringLiteral("解散する"), QStringLiteral("Dissolve"), QStringLiteral("解散"));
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

    auto* text = new QLabel(
        tr3(QStringLiteral("チームを解散"), QStringLiteral("Dissolve Team"), QStringLiteral("解散团队")), box);
    UiStyle::setFont(text, UiStyle::TextStyle::body, QFont::Medium);
    UiStyle::setForeground(text, UiStyle::orange());
    m_dissolve = TeamStyle::addActionRow(
        box, QStringLiteral("exclamationmark.triangle.fill"), UiStyle::orange(), text, dissolveText(), UiStyle::red());

    m_warning = new QLabel(tr3(QStringLiteral("チームを解散すると、全メンバーに解散通知メールが送信されます。"),
                               QStringLiteral("Dissolving the team sends a notice email to every member."),
                               QStringLiteral("解散团队后，将向所有成员发送解散通知邮件。")),
        box);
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
    if (m_teamService.isLoading() || m_confirmation)
        return;
    m_confirmation = TeamConfirmation::ask(this,
        tr3(QStringLiteral("チームを解散しますか？"), QStringLiteral("Dissolve the team?"),
            QStringLiteral("要解散团队吗？")),
        tr3(QStringLiteral("この操作は取り消せません。\n全メンバーに解散通知メールが送信されます。"),
            QStringLiteral("This cannot be undone.\nEvery member will receive a notice email about the dissolution."),
            QStringLiteral("此操作无法撤销。\n将向所有成员发送解散通知邮件。")),
        dissolveText(), [this] { dissolveTeam(); });
}

void DissolveTeamView::dissolveTeam()
{
    TeamStyle::setError(m_error, {});
    // By the time the call returns the team is cleared and the team tab has dropped this box,
    // so the task belongs to the window, which shows the result.
    QWidget* host = window();
    const QPointer<DissolveTeamView> self(this);
    TeamService* service = &m_teamService;
    WidgetTask::start(host, [self, host, service](WidgetTask task) -> QCoro::Task<> {
        QString failure;
        std::optional<DissolveTeamResult> result;
        try {
            result = co_await task.guard(service->dissolveTeam());
        } catch (const WidgetTask::OwnerGone&) {
            throw;
        } catch (...) {
            failure = TeamStyle::describe(std::current_exception());
        }
        if (!failure.isEmpty()) {
            if (self)
                TeamStyle::setError(self->m_error, failure);
            co_return;
        }
        if (self)
            self->m_isDissolved = true;
        QMessageBox* notice = TeamConfirmation::inform(host,
            tr3(QStringLiteral("チームを解散しました"), QStringLiteral("Team dissolved"), QStringLiteral("团队已解散")),
            resultMessage(*result));
        notice->setObjectName(QStringLiteral("teamDissolvedNotice"));
    });
}

QString DissolveTeamView::resultMessage(const DissolveTeamResult& result)
{
    if (!result.unnotifiedMembers)
        return tr3(QStringLiteral(
                       "チームを解散しました。解散通知メールが全メンバーに送信されたかどうかは確認できませんでした。"),
            QStringLiteral(
                "The team was dissolved. Whether every member was sent a notice email could not be confirmed."),
            QStringLiteral("团队已解散。无法确认是否已向所有成员发送解散通知邮件。"));
    if (result.unnotifiedMembers->isEmpty())
        return tr3(QStringLiteral("全メンバーに解散通知メールを送信しました。"),
            QStringLiteral("A notice email has been sent to every member."),
            QStringLiteral("已向所有成员发送解散通知邮件。"));
    const QString members = result.unnotifiedMembers->join(QLatin1Char('\n'));
    return tr3(QStringLiteral("次のメンバーには解散通知メールを送信できませんでした:\n"),
               QStringLiteral("No notice email could be sent to these members:\n"),
               QStringLiteral("未能向以下成员发送解散通知邮件:\n"))
        + members;
}

void DissolveTeamView::refresh()
{
    const bool busy = m_teamService.isLoading();
    m_dissolve->setEnabled(!busy);
    m_dissolve->setBusy(busy);
}
