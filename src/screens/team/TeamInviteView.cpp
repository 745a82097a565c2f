/*
 * Collects an e-mail address and a role and sends them as a team invitation. Input changes and the
 * start and end of a request all lead to refresh(), which derives the button, picker and note from
 * the field text, m_selectedRole and m_isInviting. sendInvitation() runs the request in a task;
 * success resets the form and opens a notice, while failure keeps the input and shows the reason.
 */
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
// These values must match the order of the addSegment() calls in the constructor.
constexpr int adminSegment = 1;

} // namespace

TeamInviteView::TeamInviteView(TeamService& teamService, QWidget* parent)
    : QWidget(parent)
    , m_teamService(teamService)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* box = new TeamGroupBox(this);
    box->setTitle(QStringLiteral("person.badge.plus"), trKey("メンバーを招待"));

    m_email = new QLineEdit(box);
    m_email->setPlaceholderText(trKey("メールアドレスを入力"));
    m_email->setAccessibleName(trKey("招待するメールアドレス"));
    box->rows()->addWidget(m_email);

    auto* roleRow = new QHBoxLayout();
    auto* roleCaption = new QLabel(trKey("役割:"), box);
    UiStyle::setForeground(roleCaption, UiStyle::secondary(box));
    m_rolePicker = new SegmentedControl(box);
    m_rolePicker->addSegment(trKey("メンバー"));
    m_rolePicker->addSegment(trKey("管理者"));
    m_rolePicker->setFixedWidth(180);
    m_send = new BusyButton(trKey("招待を送信"), Qt::white, box);
    TeamStyle::makeProminent(m_send);
    roleRow->addWidget(roleCaption);
    roleRow->addWidget(m_rolePicker);
    roleRow->addStretch(1);
    roleRow->addWidget(m_send);
    box->rows()->addLayout(roleRow);

    m_adminNote = new QLabel(trKey("💡 管理者はメンバーの招待・削除、チーム設定の変更ができます"), box);
    UiStyle::setFont(m_adminNote, UiStyle::TextStyle::caption);
    UiStyle::setForeground(m_adminNote, UiStyle::orange());
    m_adminNote->setWordWrap(true);
    box->rows()->addWidget(m_adminNote);

    m_error = TeamStyle::errorLabel(box);
    box->rows()->addWidget(m_error);
    layout->addWidget(box);

    // Return in the field does nothing: only the button sends.
    connect(m_email, &QLineEdit::textChanged, this, &TeamInviteView::refresh);
    // An index other than adminSegment selects the member role, the one with fewer rights.
    connect(m_rolePicker, &SegmentedControl::segmentPicked, this,
        [this](int index) { setSelectedRole(index == adminSegment ? TeamRole::admin : TeamRole::member); });
    connect(m_send, &QPushButton::clicked, this, &TeamInviteView::sendInvitation);
    refresh();
}

// Converting to QPushButton* needs the full definition of BusyButton, included above.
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
    // The button's enabled state is the precondition for sending, so a direct call with a blank
    // address or during a running request is dropped as well.
    if (!m_send->isEnabled())
        return;
    m_isInviting = true;
    TeamStyle::setError(m_error, {});
    refresh();
    // The address goes as typed: blanks around it are part of what is checked and stored.
    const QString email = m_email->text();
    // Address and role are copied because the field and picker stay usable while the request runs.
    const TeamRole role = m_selectedRole;
    WidgetTask::start(this, [this, email, role](WidgetTask task) -> QCoro::Task<> {
        // Stays empty unless the request throws; the branch below reads an empty text as success.
        QString failure;
        try {
            co_await task.guard(m_teamService.inviteMember(email, role));
        } catch (const WidgetTask::OwnerGone&) {
            throw;
        } catch (...) {
            failure = TeamStyle::describe(std::current_exception());
        }
        if (failure.isEmpty()) {
            // Clearing emits textChanged and so runs refresh() at once. m_isInviting is still true
            // then, and the button stays disabled until the end of the task.
            m_email->clear();
            m_selectedRole = TeamRole::member;
            showSuccessDialog();
        } else {
            TeamStyle::setError(m_error, failure);
        }
        // Reached after success and failure alike. After a failure the address is still there, so
        // Send is enabled for another try; after a success the empty field keeps it disabled.
        m_isInviting = false;
        refresh();
    });
}

void TeamInviteView::showSuccessDialog()
{
    // A notice that is still held is reused, so a second success does not stack another box on it.
    if (m_successDialog)
        return;
    const QString title = trKey("招待を送信しました");
    // Names no address: the fields are already cleared for the next invitation.
    m_successDialog = TeamConfirmation::inform(window(), title,
        trKey("招待メールを送信しました。招待されたユーザーがアプリにログインすると、招待が表示されます。"));
    m_successDialog->setObjectName(QStringLiteral("invitationSentNotice"));
}

void TeamInviteView::refresh()
{
    // Trimming serves this test only: "  " keeps the button disabled, while " a " enables it and
    // is sent with its blanks.
    m_send->setEnabled(!CreateTeamView::trimmedName(m_email->text()).isEmpty() && !m_isInviting);
    m_send->setBusy(m_isInviting);
    // The picker follows m_selectedRole, which is how it returns to the member segment after a
    // successful invitation.
    m_rolePicker->setCurrentIndex(m_selectedRole == TeamRole::admin ? adminSegment : memberSegment);
    m_adminNote->setVisible(m_selectedRole == TeamRole::admin);
}
