/*
 * Shows a team's name, member count and the user's role in one box, and lets an administrator
 * rename the team in place. State lives in m_team, m_userData and m_isEditingName; methods change
 * these and then call refresh(), which rewrites the widgets from them. The name row is a two-page
 * stack, and showNamePage() picks the page while keeping keyboard focus inside the row. A rename
 * goes through the team service in a task, and the shown name follows m_team, which is replaced by
 * setValues().
 */
#include "screens/team/TeamInfoView.h"

#include "common/LocalizationService.h"
#include "screens/team/TeamGroupBox.h"
#include "screens/team/TeamStyle.h"
#include "services/TeamService.h"
#include "ui/ElidedLabel.h"
#include "ui/IconProvider.h"
#include "ui/UiStyle.h"
#include "ui/UiText.h"
#include "ui/WidgetTask.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

QLabel* caption(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    UiStyle::setFont(label, UiStyle::TextStyle::body);
    UiStyle::setForeground(label, UiStyle::secondary(parent));
    return label;
}

} // namespace

// The rows must be built before refresh(), which writes to the labels and stack that the build
// methods create.
TeamInfoView::TeamInfoView(TeamData team, UserData userData, TeamService& teamService, QWidget* parent)
    : QWidget(parent)
    , m_team(std::move(team))
    , m_userData(std::move(userData))
    , m_teamService(teamService)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* box = new TeamGroupBox(this);
    box->setTitle(QStringLiteral("info.circle"), trKey("チーム情報"));
    box->rows()->addWidget(buildNameRow());
    box->rows()->addWidget(UiStyle::rowDivider(box));
    box->rows()->addWidget(buildValueRow(trKey("メンバー", "heading"), m_memberCount, nullptr));
    box->rows()->addWidget(UiStyle::rowDivider(box));
    box->rows()->addWidget(buildValueRow(trKey("あなたの役割"), m_role, &m_roleSymbol));
    layout->addWidget(box);
    refresh();
}

QWidget* TeamInfoView::buildNameRow()
{
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(caption(trKey("チーム名", "caption"), row));
    layout->addSpacing(12);
    layout->addStretch(1);

    m_nameStack = new QStackedWidget(row);
    auto* display = new QWidget(m_nameStack);
    auto* displayLayout = new QHBoxLayout(display);
    displayLayout->setContentsMargins(0, 0, 0, 0);
    m_name = new ElidedLabel(display);
    UiStyle::setFont(m_name, UiStyle::TextStyle::body, QFont::Medium);
    m_name->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_edit = new QPushButton(display);
    m_edit->setFlat(true);
    m_edit->setIcon(IconProvider::pixmap(QStringLiteral("pencil"), 14, UiStyle::blue(), devicePixelRatioF()));
    const QString renameText = trKey("チーム名を変更");
    m_edit->setToolTip(renameText);
    // The button shows only a symbol: screen readers need its words.
    m_edit->setAccessibleName(renameText);
    m_edit->setCursor(Qt::PointingHandCursor);
    m_edit->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 2px; }"));
    displayLayout->addStretch(1);
    displayLayout->addWidget(m_name);
    displayLayout->addWidget(m_edit);

    auto* editor = new QWidget(m_nameStack);
    auto* editorLayout = new QHBoxLayout(editor);
    editorLayout->setContentsMargins(0, 0, 0, 0);
    m_field = new QLineEdit(editor);
    m_field->setPlaceholderText(trKey("チーム名を入力"));
    m_field->setAccessibleName(trKey("チーム名"));
    m_field->setMaximumWidth(150);
    m_save = new QPushButton(trKey("保存"), editor);
    TeamStyle::makeProminent(m_save, true);
    m_cancel = new QPushButton(trKey("キャンセル"), editor);
    TeamStyle::makeBordered(m_cancel, true);
    editorLayout->addStretch(1);
    editorLayout->addWidget(m_field);
    editorLayout->addWidget(m_save);
    editorLayout->addWidget(m_cancel);

    // The order of adding sets the page numbers: display becomes 0 and editor 1, as showNamePage()
    // expects.
    m_nameStack->addWidget(display);
    m_nameStack->addWidget(editor);
    layout->addWidget(m_nameStack);

    connect(m_edit, &QPushButton::clicked, this, &TeamInfoView::startEditing);
    connect(m_save, &QPushButton::clicked, this, &TeamInfoView::saveName);
    connect(m_cancel, &QPushButton::clicked, this, &TeamInfoView::cancelEditing);
    return row;
}

// Creates the value label and stores it in the caller's pointer, here a member such as
// m_memberCount. The texts stay empty until refresh(). A null symbol means the row has no icon, as
// for the member count.
QWidget* TeamInfoView::buildValueRow(const QString& text, QLabel*& value, QLabel** symbol)
{
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(caption(text, row));
    layout->addStretch(1);
    auto* valueLayout = new QHBoxLayout();
    valueLayout->setSpacing(4);
    if (symbol) {
        *symbol = new QLabel(row);
        valueLayout->addWidget(*symbol);
    }
    value = new QLabel(row);
    UiStyle::setFont(value, UiStyle::TextStyle::body, QFont::Medium);
    valueLayout->addWidget(value);
    layout->addLayout(valueLayout);
    return row;
}

void TeamInfoView::setValues(const TeamData& team, const UserData& userData)
{
    m_team = team;
    m_userData = userData;
    refresh();
}

// Both conditions count: if a new team value takes the administrator role away, the display page
// returns although m_isEditingName stays set. Should the role come back before a cancel or save,
// the editor reappears with its text.
bool TeamInfoView::showsEditor() const
{
    return m_isEditingName && isAdmin();
}

void TeamInfoView::startEditing()
{
    if (!isAdmin())
        return;
    // Each start begins from the current team name, so text left over from a cancelled edit is
    // dropped here.
    m_field->setText(m_team.name);
    m_isEditingName = true;
    refresh();
    // showNamePage() moves the focus only when it was already in the row; this call covers a start
    // from anywhere else.
    m_field->setFocus(Qt::OtherFocusReason);
}

void TeamInfoView::saveName()
{
    // Sent as typed: the service trims and refuses; a refusal keeps the editor open.
    const QString name = m_field->text();
    // The name is captured by value, so typing during the request does not alter what is sent. The
    // editor stays open until the service succeeds.
    WidgetTask::start(this, [this, name](WidgetTask task) -> QCoro::Task<> {
        bool saved = true;
        try {
            co_await task.guard(m_teamService.updateTeamName(name));
        } catch (const WidgetTask::OwnerGone&) {
            // The view no longer exists in this case, so the exception must leave the coroutine
            // before any member is touched.
            throw;
        } catch (...) {
            saved = false;
        }
        if (saved) {
            // m_team is not changed here: until setValues() delivers the new name, the display
            // page shows the one held so far.
            m_isEditingName = false;
            refresh();
        }
    });
}

void TeamInfoView::cancelEditing()
{
    m_isEditingName = false;
    refresh();
}

void TeamInfoView::refresh()
{
    const bool admin = isAdmin();
    m_name->setText(m_team.name);
    // Must come before showNamePage(), which asks whether the pencil is hidden before giving it
    // the focus.
    m_edit->setVisible(admin);
    showNamePage(showsEditor() ? 1 : 0);
    m_memberCount->setText(LocalizationService::shared().memberCountText(int(m_team.memberIds.size())));
    m_roleSymbol->setPixmap(IconProvider::pixmap(admin ? QStringLiteral("star.fill") : QStringLiteral("person.fill"),
        14, admin ? UiStyle::yellow() : UiStyle::blue(), devicePixelRatioF()));
    m_role->setText(admin ? trKey("管理者") : trKey("メンバー"));
    // A pixmap does not tell which symbol it was drawn from, so the name is kept as a property
    // beside it.
    m_roleSymbol->setProperty("roleSymbol", admin ? QStringLiteral("star.fill") : QStringLiteral("person.fill"));
}

void TeamInfoView::showNamePage(int index)
{
    // refresh() runs for each new team value; without this return an update would clear and reset
    // the focus of someone typing in the field.
    if (m_nameStack->currentIndex() == index)
        return;
    // A focused widget that is hidden hands its focus to the next one in the tab chain, and
    // the team tab's scroll area then scrolls to that widget, boxes further down. So the
    // focus moves within the row instead: to the field to type in, or back to the pencil.
    QWidget* focused = QApplication::focusWidget();
    // Read before the switch, because hiding the page would already have moved the focus. Focus
    // outside the row is left where it is.
    const bool focusInRow = focused && m_nameStack->isAncestorOf(focused);
    if (focusInRow)
        focused->clearFocus();
    m_nameStack->setCurrentIndex(index);
    // The two pointer types have no common type of their own, so one is cast to let the
    // conditional yield a QWidget*.
    QWidget* next = index == 1 ? static_cast<QWidget*>(m_field) : m_edit;
    // isHidden() reports the widget's own hidden state, so a pencil hidden from a
    // non-administrator is skipped. For example, losing the role while typing leaves the row
    // without focus.
    if (focusInRow && !next->isHidden())
        next->setFocus(Qt::OtherFocusReason);
}
