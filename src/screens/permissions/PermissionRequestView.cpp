/*
 * Shows a sheet that reports two permissions, accessibility and notifications, and lets the user
 * request each. The first show and the check button run checkPermissions(), which awaits both
 * answers, stores them in m_hasAccessibility and m_hasNotification and calls refresh() to update
 * the rows and buttons. The rows' callbacks start a request and then lead back to the same check,
 * so the displayed state comes from a check and not from the outcome of a request. When both
 * permissions are present, the sheet closes itself after a delay.
 */
#include "screens/permissions/PermissionRequestView.h"

#include "app/permissions/PermissionChecks.h"
#include "app/permissions/PermissionChecksPlatform.h"
#include "platform/AccessibilityStatus.h"
#include "screens/permissions/PermissionRequestRow.h"
#include "ui/IconProvider.h"
#include "ui/Spinner.h"
#include "ui/UiStyle.h"
#include "ui/UiText.h"
#include "ui/WidgetTask.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int sheetWidth = 380;

const char* const restartNote = "アクセシビリティを有効にしました。すでに起動しているアプリは、再起動すると"
                                "選択したテキストを読み取れるようになります。";
const char* const settingsOpenedNote
    = "アクセシビリティの設定を開きました。「支援技術」をオンにしてから「権限を確認」を押してください。";
const char* const manualStepsNote
    = "デスクトップの設定で「アクセシビリティ」（支援技術）をオンにしてから、「権限を確認」を押してください。";
const char* const waylandNote
    = "Waylandセッションでは、Quiblyはキー入力を監視できません。Xorg（X11）セッションでログインしてください。";

// Shared look of the two blue buttons, Done and Check. The disabled colour matters for the Check
// button, which refresh() disables during a check.
QPushButton* prominentButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setMinimumHeight(40);
    button->setDefault(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { background: #007AFF; color: white; border: none; "
                                         "border-radius: 6px; font-weight: 600; padding: 0 12px; }"
                                         "QPushButton:disabled { background: #7FBCFF; }"));
    return button;
}

} // namespace

PermissionRequestView::PermissionRequestView(QWidget* parent)
    : PermissionRequestView(PermissionChecksPlatform::shared(), parent)
{
}

// Keeps only a reference to the platform, which must therefore outlive the view and its running
// tasks. The other constructor passes the shared one; this one takes another source of answers.
PermissionRequestView::PermissionRequestView(PermissionChecksPlatform& platform, QWidget* parent)
    : QDialog(parent)
    , m_platform(platform)
{
    setObjectName(QStringLiteral("permissionRequestView"));
    setWindowTitle(trKey("権限の設定"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(sheetWidth);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(24);
    // The three build methods append to the layout in this order, from top to bottom. refresh()
    // uses the rows, buttons and spinner they create, so it has to come after them.
    buildHeader();
    buildRows();
    buildButtons();
    refresh();
    // Set before the first check, so the hint is there as soon as the sheet appears. refresh()
    // leaves the note alone; it stays until a request for accessibility replaces it.
    if (isWaylandWithoutX())
        setNote(trKey(waylandNote));
}

PermissionRequestView::~PermissionRequestView() = default;

void PermissionRequestView::buildHeader()
{
    auto* header = new QVBoxLayout;
    header->setSpacing(8);
    auto* icon = new QLabel(this);
    icon->setPixmap(IconProvider::pixmap(QStringLiteral("hand.raised.fill"), 48, UiStyle::blue(), devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    auto* title = new QLabel(trKey("権限の設定"), this);
    UiStyle::setFont(title, UiStyle::TextStyle::title2, QFont::Bold);
    title->setAlignment(Qt::AlignCenter);
    auto* subtitle = new QLabel(trKey("Quiblyを使用するには以下の権限が必要です"), this);
    UiStyle::setFont(subtitle, UiStyle::TextStyle::subheadline);
    UiStyle::setForeground(subtitle, UiStyle::secondary(this));
    subtitle->setAlignment(Qt::AlignCenter);
    subtitle->setWordWrap(true);
    header->addWidget(icon);
    header->addWidget(title);
    header->addWidget(subtitle);
    static_cast<QVBoxLayout*>(layout())->addLayout(header);
}

void PermissionRequestView::buildRows()
{
    auto* box = new QFrame(this);
    box->setObjectName(QStringLiteral("permissionRows"));
    box->setStyleSheet(QStringLiteral("#permissionRows { background: palette(base); border-radius: 12px; }"));
    auto* rows = new QVBoxLayout(box);
    rows->setContentsMargins(16, 16, 16, 16);
    rows->setSpacing(16);
    // The callbacks capture the view. That holds because the rows sit in a box that is a child of
    // the view and are destroyed with it.
    m_accessibilityRow = new PermissionRequestRow(
        QStringLiteral("accessibility"), QStringLiteral("アクセシビリティ"),
        QStringLiteral("テキストの選択と自動入力に必要です"), [this] { requestAccessibility(); }, box);
    m_notificationRow = new PermissionRequestRow(
        QStringLiteral("bell.fill"), QStringLiteral("通知"), QStringLiteral("AI生成完了をお知らせするために必要です"),
        [this] { requestNotifications(); }, box);
    rows->addWidget(m_accessibilityRow);
    rows->addWidget(m_notificationRow);

    m_note = new QLabel(box);
    m_note->setObjectName(QStringLiteral("permissionNote"));
    m_note->setWordWrap(true);
    UiStyle::setFont(m_note, UiStyle::TextStyle::caption);
    UiStyle::setForeground(m_note, UiStyle::secondary(this));
    // Hidden until setNote() gets a text; an empty label would still take up spacing in the box.
    m_note->hide();
    rows->addWidget(m_note);
    m_rows = box;
    static_cast<QVBoxLayout*>(layout())->addWidget(box);
}

void PermissionRequestView::buildButtons()
{
    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(12);

    m_doneButton = prominentButton(trKey("完了"), this);
    m_doneButton->setObjectName(QStringLiteral("doneButton"));
    // Closing with Accepted means that the permissions were in place; the button for later closes
    // with Rejected.
    connect(m_doneButton, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
    buttons->addWidget(m_doneButton);

    // The button has no text of its own, because a spinner has to stand beside the caption. A
    // layout inside the button holds both and centres them between two stretches.
    m_checkButton = prominentButton(QString(), this);
    m_checkButton->setObjectName(QStringLiteral("checkButton"));
    auto* checkLabel = new QHBoxLayout(m_checkButton);
    checkLabel->setContentsMargins(0, 0, 0, 0);
    checkLabel->setSpacing(6);
    m_spinner = new Spinner(13, m_checkButton);
    m_spinner->setColor(Qt::white);
    auto* caption = new QLabel(trKey("権限を確認"), m_checkButton);
    caption->setStyleSheet(QStringLiteral("color: white; font-weight: 600; background: transparent;"));
    // The caption covers part of the button; with this attribute, clicks on it reach the button.
    caption->setAttribute(Qt::WA_TransparentForMouseEvents);
    checkLabel->addStretch(1);
    checkLabel->addWidget(m_spinner);
    checkLabel->addWidget(caption);
    checkLabel->addStretch(1);
    // With an empty button text, a screen reader needs the name set explicitly.
    m_checkButton->setAccessibleName(trKey("権限を確認"));
    connect(m_checkButton, &QPushButton::clicked, this, &PermissionRequestView::checkPermissions);
    buttons->addWidget(m_checkButton);

    m_laterButton = new QPushButton(trKey("後で設定する"), this);
    m_laterButton->setObjectName(QStringLiteral("laterButton"));
    m_laterButton->setFlat(true);
    m_laterButton->setCursor(Qt::PointingHandCursor);
    m_laterButton->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    UiStyle::setForeground(m_laterButton, UiStyle::secondary(this));
    connect(m_laterButton, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
    buttons->addWidget(m_laterButton, 0, Qt::AlignHCenter);

    static_cast<QVBoxLayout*>(layout())->addLayout(buttons);
}

void PermissionRequestView::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Only the first show starts a check by itself. Showing the sheet again keeps the last known
    // state until the user asks.
    if (m_appeared)
        return;
    m_appeared = true;
    checkPermissions();
}

void PermissionRequestView::checkPermissions()
{
    // The flag goes up before refresh(), which shows the spinner and disables the button. The rows
    // keep their previous state until the answers arrive.
    m_isChecking = true;
    refresh();
    WidgetTask::start(this, [this](WidgetTask task) -> QCoro::Task<> {
        // The two questions are asked one after the other, and refresh() runs after the second, so
        // both rows change together.
        const bool accessibility = co_await task.guard(m_platform.accessibility().isTrusted());
        m_hasAccessibility = accessibility;
        const bool notification = co_await task.guard(isNotificationAuthorized(m_platform.notifier()));
        m_hasNotification = notification;
        m_isChecking = false;
        refresh();
        emit checkFinished();
        if (m_hasAccessibility && m_hasNotification) {
            // The delay leaves the green marks on screen for a moment. The user may press Done
            // meanwhile, so the visibility test prevents a second done(); with the view as
            // context, the timer does nothing once the view is destroyed.
            QTimer::singleShot(m_closeDelay, this, [this] {
                if (isVisible())
                    done(QDialog::Accepted);
            });
        }
    });
}

// Asks for access in a task and picks one note from the result. The timer at the end is set
// without waiting for that task, so the new check depends on m_recheckDelay and not on the request
// having finished.
void PermissionRequestView::requestAccessibility()
{
    WidgetTask::start(this, [this](WidgetTask task) -> QCoro::Task<> {
        const AccessibilityRequestResult result = co_await task.guard(requestAccessibilityAccess(
            m_platform.accessibility(), [this] { return m_platform.openAccessibilitySettings(); }));
        // The order matters, since several flags may be set at once. Unavailable keys come first,
        // because switching accessibility on would not help there; the manual steps remain when
        // nothing else applied.
        if (result.keysUnavailable)
            setNote(trKey(waylandNote));
        else if (result.busEnabled)
            setNote(trKey(restartNote));
        else if (result.settingsOpened)
            setNote(trKey(settingsOpenedNote));
        else
            setNote(trKey(manualStepsNote));
    });
    // The note says access was switched on; the row must not stay orange until the user checks.
    QTimer::singleShot(m_recheckDelay, this, &PermissionRequestView::checkPermissions);
}

void PermissionRequestView::requestNotifications()
{
    WidgetTask::start(this, [this](WidgetTask task) -> QCoro::Task<> {
        co_await task.guard(requestNotificationPermission(m_platform.notifier()));
        // The request's own outcome is not used; the check reads the resulting state and updates
        // both rows.
        checkPermissions();
    });
}

void PermissionRequestView::setNote(const QString& text)
{
    m_note->setText(text);
    m_note->setVisible(!text.isEmpty());
    // The width is fixed, so this fits the sheet's height to the wrapped note, or shrinks it again
    // when the note goes away.
    adjustSize();
}

// Derives all visible state from the two permission flags and m_isChecking, so it must be called
// after any of them changes. With one permission missing, Check and Later show and Done is hidden;
// with both granted it is the other way round.
void PermissionRequestView::refresh()
{
    m_accessibilityRow->setGranted(m_hasAccessibility);
    m_notificationRow->setGranted(m_hasNotification);
    const bool allGranted = m_hasAccessibility && m_hasNotification;
    m_doneButton->setVisible(allGranted);
    m_checkButton->setVisible(!allGranted);
    m_laterButton->setVisible(!allGranted);
    // A second click cannot start another check while one is running.
    m_checkButton->setEnabled(!m_isChecking);
    m_spinner->setVisible(m_isChecking);
}
