/*
 * Shows one team member and runs the administrator's menu actions on them. The row keeps its own
 * copies of the team and the viewer's id, and refresh() derives the symbol, role and menu from
 * them; the e-mail is looked up in the service's loaded members instead. The three actions share
 * run(), which allows one operation at a time. A finished operation does not edit the team copy: a
 * new role appears when setValues() brings it.
 */
#include "screens/team/MemberRow.h"

#include "services/TeamService.h"
#include "ui/ElidedLabel.h"
#include "ui/IconProvider.h"
#include "ui/UiStyle.h"
#include "ui/UiText.h"
#include "ui/WidgetTask.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Passed to run() as a plain int, so the header need not know this enum.
enum Operation { promoteOperation, demoteOperation, removeOperation };

} // namespace

MemberRow::MemberRow(QString memberId, TeamData team, QString currentUserId, TeamService& teamService, QWidget* parent)
    : QFrame(parent)
    , m_memberId(std::move(memberId))
    , m_team(std::move(team))
    , m_currentUserId(std::move(currentUserId))
    , m_teamService(teamService)
{
    setObjectName(QStringLiteral("memberRow"));
    setStyleSheet(QStringLiteral("#memberRow { background: rgba(128, 128, 128, 13); border-radius: 8px; }"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);

    m_symbol = new QLabel(this);
    layout->addWidget(m_symbol);

    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto* nameLine = new QHBoxLayout();
    nameLine->setSpacing(4);
    m_name = new ElidedLabel(this);
    UiStyle::setFont(m_name, UiStyle::TextStyle::subheadline);
    m_name->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_ownMark = new QLabel(QStringLiteral("(") + trKey("あなた") + QStringLiteral(")"), this);
    UiStyle::setFont(m_ownMark, UiStyle::TextStyle::caption);
    UiStyle::setForeground(m_ownMark, UiStyle::secondary(this));
    nameLine->addWidget(m_name);
    nameLine->addWidget(m_ownMark);
    nameLine->addStretch(1);
    m_role = new QLabel(this);
    UiStyle::setFont(m_role, UiStyle::TextStyle::caption);
    UiStyle::setForeground(m_role, UiStyle::secondary(this));
    texts->addLayout(nameLine);
    texts->addWidget(m_role);
    layout->addLayout(texts, 1);

    m_menuButton = new QToolButton(this);
    m_menuButton->setIcon(
        IconProvider::pixmap(QStringLiteral("ellipsis.circle"), 18, UiStyle::secondary(this), devicePixelRatioF()));
    // Opens the menu on a press; the button has no action of its own.
    m_menuButton->setPopupMode(QToolButton::InstantPopup);
    m_menuButton->setAutoRaise(true);
    // Hides the small arrow Qt draws on a button with a menu, leaving just the symbol.
    m_menuButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    // The button shows only a symbol: screen readers need its words.
    m_menuButton->setAccessibleName(trKey("メンバーの操作"));
    m_menuButton->setToolTip(m_menuButton->accessibleName());
    auto* menu = new QMenu(m_menuButton);
    m_promote = menu->addAction(IconProvider::icon(QStringLiteral("star")), trKey("管理者に昇格"));
    m_demote = menu->addAction(IconProvider::icon(QStringLiteral("star.slash")), trKey("メンバーに降格"));
    // A menu item has no destructive look of its own in Qt: the red symbol marks it.
    m_remove = menu->addAction(
        QIcon(IconProvider::pixmap(QStringLiteral("person.badge.minus"), 16, UiStyle::red(), devicePixelRatioF())),
        trKey("メンバーを削除"));
    m_menuButton->setMenu(menu);
    layout->addWidget(m_menuButton);

    connect(m_promote, &QAction::triggered, this, &MemberRow::promote);
    connect(m_demote, &QAction::triggered, this, &MemberRow::demote);
    connect(m_remove, &QAction::triggered, this, &MemberRow::remove);
    // Member documents can arrive after the row was built. They affect only the name, so the rest
    // is not redrawn.
    connect(&m_teamService, &TeamService::teamMembersChanged, this, &MemberRow::refreshName);
    refresh();
}

// Both values are replaced before the refresh because the menu depends on the two together. A
// running operation keeps its flag, so the button stays disabled through an update.
void MemberRow::setValues(const TeamData& team, const QString& currentUserId)
{
    m_team = team;
    m_currentUserId = currentUserId;
    refresh();
}

void MemberRow::promote()
{
    run(promoteOperation);
}

void MemberRow::demote()
{
    run(demoteOperation);
}

void MemberRow::remove()
{
    run(removeOperation);
}

void MemberRow::run(int operation)
{
    // showsMenu() is tested again because the actions are public: a call on the viewer's own row,
    // or for a viewer who is not an administrator, ends here.
    if (m_isProcessing || !showsMenu())
        return;
    m_isProcessing = true;
    // Disables the menu button before the call starts.
    refresh();
    WidgetTask::start(this, [this, operation](WidgetTask task) -> QCoro::Task<> {
        const QString uid = m_memberId;
        // Any value other than the first two falls through to removal, so a new operation needs
        // its own branch here.
        QCoro::Task<> call = operation == promoteOperation ? m_teamService.promoteToAdmin(uid)
            : operation == demoteOperation                 ? m_teamService.demoteToMember(uid)
                                                           : m_teamService.removeMember(uid);
        // Failures show nothing: the list stays as the listener last published it.
        co_await task.succeeded(std::move(call));
        // The result above is not looked at, so a failed call frees the row for another try just
        // as a successful one does.
        m_isProcessing = false;
        refresh();
    });
}

void MemberRow::refreshName()
{
    const auto member = m_teamService.teamMembers().constFind(m_memberId);
    m_name->setText(member != m_teamService.teamMembers().constEnd() ? member->email : QStringLiteral("読み込み中..."));
    // Which member the actions are for, as the row's name says it.
    m_menuButton->setAccessibleDescription(m_name->text());
}

void MemberRow::refresh()
{
    const bool admin = isMemberAdmin();
    const QString symbol = admin ? QStringLiteral("star.circle.fill") : QStringLiteral("person.circle.fill");
    m_symbol->setPixmap(
        IconProvider::pixmap(symbol, 22, admin ? UiStyle::yellow() : UiStyle::blue(), devicePixelRatioF()));
    // A pixmap does not tell which symbol it was drawn from; the property keeps the name readable.
    m_symbol->setProperty("roleSymbol", symbol);
    refreshName();
    m_ownMark->setVisible(isOwnRow());
    m_role->setText(admin ? trKey("管理者") : trKey("メンバー"));
    m_menuButton->setVisible(showsMenu());
    m_menuButton->setEnabled(!m_isProcessing);
    m_promote->setVisible(!admin);
    // Demotion is offered only while the team has at least two administrator ids. With one id the
    // entry is hidden, so the menu does not offer to demote the last administrator.
    m_demote->setVisible(admin && m_team.adminIds.size() >= 2);
    m_remove->setVisible(true);
}
