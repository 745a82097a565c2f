#include "screens/team/TeamInviteView.h"

#include "screens/team/BusyButton.h"
#include "screens/team/CreateTeamView.h"
#include "screens/team/TeamConfirmation.h"
#include "screens/team/TeamGroupBox.h"
#include "screens/team/TeamStyle.h"
#include "services/TeamService.h"
#include "ui/SegmentedControl.h"
#include "ui/UiStyle.h"
#include "ui/UiText.h"
#include "ui/WidgetTask.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QVBoxLayout>

namespace {

// Segment order of the role picker.
constexpr int memberSegment = 0;
constexpr int adminSegment = 1;

} // namespace

TeamInviteView::TeamInviteView(TeamService& teamService, QWidget* parent)
    : QWidget(parent)
    , m_teamService(teamService)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* box = new TeamGroupBox(this);
    box->setTitle(QStringLiteral("person.badge.plus"),
        tr3(QStringLiteral("メンバーを招待"), QStringLiteral("Invite Member"), QStringLiteral("邀请成员")));

    m_email = new QLineEdit(box);
    m_email->setPlaceholderText(tr3(QStringLiteral("メールアドレスを入力"), QStringLiteral("Enter email address"),
        QStringLiteral("输入电子邮件地址")));
    m_email->setAccessibleName(tr3(QStringLiteral("招待するメールアドレス"), QStringLiteral("Email address to invite"),
        QStringLiteral("要邀请的电子邮件地址")));
    box->rows()->addWidget(m_email);

    auto* roleRow = new QHBoxLayout();
    auto* roleCaption
        = new QLabel(tr3(QStringLiteral("役割:"), QStringLiteral("Role:"), QStringLiteral("角色：")), box);
    UiStyle::setForeground(roleCaption, UiStyle::secondary(box));
    m_rolePicker = new SegmentedControl(box);
    m_rolePicker->addSegment(tr3(QStringLiteral("メンバー"), QStringLiteral("Member"), QStringLiteral("成员")));
    m_rolePicker->addSegment(tr3(QStringLiteral("管理者"), QStringLiteral("Admin"), QStringLiteral("管理员")));
    m_rolePicker->setFixedWidth(180);
    m_send = new BusyButton(
        tr3(QStringLiteral("招待を送信"), QStringLiteral("Send Invitation"), QStringLiteral("发送邀请")), Qt::white,
        box);
    TeamStyle::makeProminent(m_send);
    roleRow->addWidget(roleCaption);
    roleRow->addWidget(m_rolePicker);
    roleRow->addStretch(1);
    roleRow->addWidget(m_send);
    box->rows()->addLayout(roleRow);

    m_adminNote = new QLabel(tr3(QStringLiteral("💡 管理者はメンバーの招待・削除、チーム設定の変更ができます"),
                                 QStringLiteral("💡 Admins can invite and remove members and change team settings"),
                                 QStringLiteral("💡 管理员可以邀请和移除成员，并更改团队设置")),
        box);
    UiStyle::setFont(m_adminNote, UiStyle::TextStyle::caption);
    UiStyle::setForeground(m_adminNote, UiStyle::orange());
    m_adminNote->setWordWrap(true);
    box->rows()->addWidget(m_adminNote);

    m_error = TeamStyle::errorLabel(box);
    box->rows()->addWidget(m_error);
    layout->addWidget(box);

    // Return in the field does nothing: only the button sends.
    connect(m_email, &QLineEdit::textChanged, this, &TeamInviteView::refresh);
    connect(m_rolePicker, &SegmentedControl::segmentPicked, this,
        [this](int index) { setSelectedRole(index == adminSegment ? TeamRole::admin : TeamRole::member); });
    connect(m_send, &QPushButton::clicked, this, &TeamInviteView::sendInvitation);
    refresh();
}

QPushButton* TeamInviteView::sendButton() const
{
    return m_send;
}

QMessageBox* TeamInviteView::successDialog() const
{
    return m_successDialog;
}

void TeamInviteView::setSelectedRole(TeamRole role)
{
    m_selectedRole = role;
    refresh();
}

void TeamInviteView::sendInvitation()
{
    if (!m_send->isEnabled())
        return;
    m_isInviting = true;
    TeamStyle::setError(m_error, {});
    refresh();
    // The address goes as typed: blanks around it are part of what is checked and stored.
    const QString email = m_email->text();
    const TeamRole role = m_selectedRole;
    WidgetTask::start(this, [this, email, role](WidgetTask task) -> QCoro::Task<> {
        QString failure;
        try {
            co_await task.guard(m_teamService.inviteMember(email, role));
        } catch (const WidgetTask::OwnerGone&) {
            throw;
        } catch (...) {
            failure = TeamStyle::describe(std::current_exception());
        }
        if (failure.isEmpty()) {
            m_email->clear();
            m_selectedRole = TeamRole::member;
            showSuccessDialog();
        } else {
            TeamStyle::setError(m_error, failure);
        }
        m_isInviting = false;
        refresh();
    });
}

void TeamInviteView::showSuccessDialog()
{
    if (m_successDialog)
        return;
    const QString title
        = tr3(QStringLiteral("招待を送信しました"), QStringLiteral("Invitation sent"), QStringLiteral("邀请已发送"));
    // Names no address: the fields are already cleared for the next invitation.
    m_successDialog = TeamConfirmation::inform(window(), title,
        tr3(QStringLiteral(
                "招待メールを送信しました。招待されたユーザーがアプリにログインすると、招待が表示されます。"),
            QStringLiteral("Invitation email has been sent. The invitation will appear when the invited user logs "
                           "into the app."),
            QStringLiteral("邀请邮件已发送。被邀请用户登录应用后会看到邀请。")));
    m_successDialog->setObjectName(QStringLiteral("invitationSentNotice"));
}

void TeamInviteView::refresh()
{
    m_send->setEnabled(!CreateTeamView::trimmedName(m_email->text()).isEmpty() && !m_isInviting);
    m_send->setBusy(m_isInviting);
    m_rolePicker->setCurrentIndex(m_selectedRole == TeamRole::admin ? adminSegment : memberSegment);
    m_adminNote->setVisible(m_selectedRole == TeamRole::admin);
}
