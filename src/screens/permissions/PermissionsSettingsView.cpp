/*
 * Shows two permission rows and keeps them in step with what the platform reports. Two flags hold
 * the last answers: the coroutines write them and then call apply(), which pushes both to the
 * rows. Both grant buttons lead to refreshPermissionStatus(), one through a timer and the other
 * directly; the refresh button and showEvent() call it as well. The note below the rows is
 * separate: it tells the user what an accessibility request led to, and a refresh leaves it alone.
 */
#include "screens/permissions/PermissionsSettingsView.h"

#include "app/permissions/PermissionChecks.h"
#include "app/permissions/PermissionChecksPlatform.h"
#include "common/LocalizationService.h"
#include "platform/AccessibilityStatus.h"
#include "platform/Notifier.h"
#include "screens/permissions/PermissionsTabRow.h"
#include "ui/IconProvider.h"
#include "ui/SectionBox.h"
#include "ui/UiStyle.h"
#include "ui/WidgetTask.h"

#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Picks one text by priority, even when more than one flag is set. With keysUnavailable and
// busEnabled both true the Wayland text wins, since a working bus does not make keys readable
// there; with no flag set, the user is told to change the desktop's settings by hand.
QString noteFor(const AccessibilityRequestResult& result)
{
    if (result.keysUnavailable)
        return trKey(
            "Waylandセッションでは、Quiblyはキー入力を監視できません。Xorg（X11）セッションでログインしてください。");
    if (result.busEnabled)
        return trKey(
            "アクセシビリティを有効にしました。すでに起動しているアプリは、再起動すると選択したテキストを読み取"
            "れるようになります。");
    if (result.settingsOpened)
        return trKey(
            "アクセシビリティの設定を開きました。「支援技術」をオンにしてから「ステータスを更新」を押してください。");
    return trKey(
        "デスクトップの設定で「アクセシビリティ」（支援技術）をオンにしてから、「ステータスを更新」を押してください。");
}

} // namespace

PermissionsSettingsView::PermissionsSettingsView(QWidget* parent)
    : PermissionsSettingsView(PermissionChecksPlatform::shared(), parent)
{
}

// Keeps a reference to the platform, which must therefore outlive the view. No permission is read
// here: both rows start as not granted, and the first read comes with showEvent().
PermissionsSettingsView::PermissionsSettingsView(PermissionChecksPlatform& platform, QWidget* parent)
    : QWidget(parent)
    , m_platform(platform)
    , m_accessibilityRow(new PermissionsTabRow(QStringLiteral("hand.raised.fill"), UiStyle::blue(),
          trKey("アクセシビリティ"), trKey("選択テキストの取得とキー入力の送信に必要です"), this))
    , m_notificationRow(new PermissionsTabRow(QStringLiteral("bell.fill"), UiStyle::orange(), trKey("通知"),
          trKey("生成完了の通知を表示するために必要です"), this))
    , m_refreshButton(new QPushButton(this))
    , m_note(new QLabel(this))
{
    setObjectName(QStringLiteral("permissionsSettingsView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(20);

    auto* required = new SectionBox(this);
    required->setHeader(trKey("必要な許可"));
    required->setFooter(
        trKey("すべての許可が有効になっている必要があります。許可が無効の場合、一部の機能が正しく動作しません。"));
    required->addRow(m_accessibilityRow);
    required->addRow(m_notificationRow);
    layout->addWidget(required);

    m_note->setObjectName(QStringLiteral("permissionNote"));
    m_note->setWordWrap(true);
    UiStyle::setFont(m_note, UiStyle::TextStyle::caption);
    UiStyle::setForeground(m_note, UiStyle::secondary(this));
    m_note->hide();
    layout->addWidget(m_note);

    auto* refreshSection = new SectionBox(this);
    m_refreshButton->setObjectName(QStringLiteral("refreshButton"));
    m_refreshButton->setIcon(IconProvider::icon(QStringLiteral("arrow.clockwise")));
    m_refreshButton->setText(trKey("ステータスを更新"));
    refreshSection->addRow(m_refreshButton);
    layout->addWidget(refreshSection);
    layout->addStretch(1);

    connect(m_accessibilityRow->grantButton(), &QPushButton::clicked, this,
        &PermissionsSettingsView::requestAccessibilityPermission);
    connect(m_notificationRow->grantButton(), &QPushButton::clicked, this,
        &PermissionsSettingsView::requestNotificationPermission);
    connect(m_refreshButton, &QPushButton::clicked, this, &PermissionsSettingsView::refreshPermissionStatus);
    // On such a session the note is set before any request is made. The three values are
    // positional, so a change to the field order of AccessibilityRequestResult would change which
    // text noteFor() picks.
    if (isWaylandWithoutX()) {
        m_note->setText(noteFor(AccessibilityRequestResult { false, false, true }));
        m_note->show();
    }
}

void PermissionsSettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, such as when a minimized window is
    // restored, and start no read.
    if (!event->spontaneous())
        refreshPermissionStatus();
}

void PermissionsSettingsView::refreshPermissionStatus()
{
    WidgetTask::start(this, [this](WidgetTask task) -> QCoro::Task<> {
        const bool trusted = co_await task.guard(m_platform.accessibility().isTrusted());
        m_accessibilityEnabled = trusted;
        // Applied before the second await so that the accessibility row need not wait for the
        // notifier; until that answers, the notification row keeps its previous state.
        apply();
        const bool authorized = co_await task.guard(m_platform.notifier().isAuthorized());
        m_notificationEnabled = authorized;
        apply();
        emit refreshFinished();
    });
}

// The coroutine only sets the note; the row changes through the later refresh. The delay counts
// from this call, not from the end of the request, and as the view is the timer's context object,
// nothing fires once the view is destroyed.
void PermissionsSettingsView::requestAccessibilityPermission()
{
    WidgetTask::start(this, [this](WidgetTask task) -> QCoro::Task<> {
        const AccessibilityRequestResult result = co_await task.guard(requestAccessibilityAccess(
            m_platform.accessibility(), [this] { return m_platform.openAccessibilitySettings(); }));
        m_note->setText(noteFor(result));
        m_note->show();
    });
    // One re-read, as after the system prompt: trust granted later shows on the next refresh.
    QTimer::singleShot(m_recheckDelay, this, &PermissionsSettingsView::refreshPermissionStatus);
}

void PermissionsSettingsView::requestNotificationPermission()
{
    WidgetTask::start(this, [this](WidgetTask task) -> QCoro::Task<> {
        const bool granted = co_await task.guard(m_platform.notifier().isAuthorized());
        // Shows the answer at once; the full refresh that follows reads both permissions again and
        // emits refreshFinished.
        m_notificationEnabled = granted;
        apply();
        refreshPermissionStatus();
    });
}

void PermissionsSettingsView::apply()
{
    m_accessibilityRow->setGranted(m_accessibilityEnabled);
    m_notificationRow->setGranted(m_notificationEnabled);
}
