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

QString noteFor(const AccessibilityRequestResult& result)
{
    if (result.keysUnavailable)
        return tr3(
            "Waylandセッションでは、Quiblyはキー入力を監視できません。Xorg（X11）セッションでログインしてください。",
            "Quibly cannot watch keys in a Wayland session. Please log in to an Xorg (X11) session.",
            "在 Wayland 会话中 Quibly 无法监听按键。请登录 Xorg (X11) 会话。");
    if (result.busEnabled)
        return tr3("アクセシビリティを有効にしました。すでに起動しているアプリは、再起動すると選択したテキストを読み取"
                   "れるようになります。",
            "Accessibility is on. Restart applications that were already running so that Quibly can read "
            "their selected text.",
            "辅助功能已开启。请重新启动已在运行的应用，以便 Quibly 读取其中选中的文本。");
    if (result.settingsOpened)
        return tr3(
            "アクセシビリティの設定を開きました。「支援技術」をオンにしてから「ステータスを更新」を押してください。",
            "The accessibility settings are open. Turn on assistive technologies, then press Refresh Status.",
            "已打开辅助功能设置。请开启辅助技术，然后点击“刷新状态”。");
    return tr3(
        "デスクトップの設定で「アクセシビリティ」（支援技術）をオンにしてから、「ステータスを更新」を押してください。",
        "Turn on accessibility (assistive technologies) in your desktop settings, then press Refresh Status.",
        "请在桌面设置中开启辅助功能（辅助技术），然后点击“刷新状态”。");
}

} // namespace

PermissionsSettingsView::PermissionsSettingsView(QWidget* parent)
    : PermissionsSettingsView(PermissionChecksPlatform::shared(), parent)
{
}

PermissionsSettingsView::PermissionsSettingsView(PermissionChecksPlatform& platform, QWidget* parent)
    : QWidget(parent)
    , m_platform(platform)
    , m_accessibilityRow(new PermissionsTabRow(QStringLiteral("hand.raised.fill"), UiStyle::blue(),
          tr3("アクセシビリティ", "Accessibility", "辅助功能"),
          tr3("選択テキストの取得とキー入力の送信に必要です",
              "Required for getting selected text and sending keystrokes", "获取选中文本和发送按键所需"),
          this))
    , m_notificationRow(
          new PermissionsTabRow(QStringLiteral("bell.fill"), UiStyle::orange(), tr3("通知", "Notifications", "通知"),
              tr3("生成完了の通知を表示するために必要です", "Required for showing generation completion notifications",
                  "显示生成完成通知所需"),
              this))
    , m_refreshButton(new QPushButton(this))
    , m_note(new QLabel(this))
{
    setObjectName(QStringLiteral("permissionsSettingsView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(20);

    auto* required = new SectionBox(this);
    required->setHeader(tr3("必要な許可", "Required Permissions", "所需权限"));
    required->setFooter(
        tr3("すべての許可が有効になっている必要があります。許可が無効の場合、一部の機能が正しく動作しません。",
            "All permissions must be enabled. Some features may not work correctly if permissions are "
            "disabled.",
            "所有权限都必须启用。如果权限被禁用，某些功能可能无法正常工作。"));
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
    m_refreshButton->setText(tr3("ステータスを更新", "Refresh Status", "刷新状态"));
    refreshSection->addRow(m_refreshButton);
    layout->addWidget(refreshSection);
    layout->addStretch(1);

    connect(m_accessibilityRow->grantButton(), &QPushButton::clicked, this,
        &PermissionsSettingsView::requestAccessibilityPermission);
    connect(m_notificationRow->grantButton(), &QPushButton::clicked, this,
        &PermissionsSettingsView::requestNotificationPermission);
    connect(m_refreshButton, &QPushButton::clicked, this, &PermissionsSettingsView::refreshPermissionStatus);
    if (isWaylandWithoutX()) {
        m_note->setText(noteFor(AccessibilityRequestResult { false, false, true }));
        m_note->show();
    }
}

void PermissionsSettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        refreshPermissionStatus();
}

void PermissionsSettingsView::refreshPermissionStatus()
{
    WidgetTask::start(this, [this](WidgetTask task) -> QCoro::Task<> {
        const bool trusted = co_await task.guard(m_platform.accessibility().isTrusted());
        m_accessibilityEnabled = trusted;
        apply();
        const bool authorized = co_await task.guard(m_platform.notifier().isAuthorized());
        m_notificationEnabled = authorized;
        apply();
        emit refreshFinished();
    });
}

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
