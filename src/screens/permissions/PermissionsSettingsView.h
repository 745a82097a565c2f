#pragma once

#include <QWidget>

#include <chrono>

class PermissionChecksPlatform;
class PermissionsTabRow;
class QLabel;
class QPushButton;

// The permissions tab of the settings window: whether Quibly has accessibility access and
// notifications, a grant button for each, and a refresh button. It reads the permissions when
// it appears, on refresh, 1.0 s after an accessibility request and after a notification
// request; it logs nothing.
class PermissionsSettingsView final : public QWidget {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds defaultRecheckDelay { 1000 };

    explicit PermissionsSettingsView(QWidget* parent = nullptr);
    PermissionsSettingsView(PermissionChecksPlatform& platform, QWidget* parent);

    void setRecheckDelay(std::chrono::milliseconds delay) { m_recheckDelay = delay; }

    bool accessibilityEnabled() const { return m_accessibilityEnabled; }
    bool notificationEnabled() const { return m_notificationEnabled; }

    void refreshPermissionStatus();
    void requestAccessibilityPermission();
    void requestNotificationPermission();

    PermissionsTabRow* accessibilityRow() const { return m_accessibilityRow; }
    PermissionsTabRow* notificationRow() const { return m_notificationRow; }
    QPushButton* refreshButton() const { return m_refreshButton; }
    QLabel* noteLabel() const { return m_note; }

signals:
    // A refresh has written both flags.
    void refreshFinished();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void apply();

    PermissionChecksPlatform& m_platform;
    std::chrono::milliseconds m_recheckDelay = defaultRecheckDelay;
    bool m_accessibilityEnabled = false;
    bool m_notificationEnabled = false;

    PermissionsTabRow* m_accessibilityRow;
    PermissionsTabRow* m_notificationRow;
    QPushButton* m_refreshButton;
    QLabel* m_note;
};
