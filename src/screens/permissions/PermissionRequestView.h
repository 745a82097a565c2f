#pragma once

#include <QDialog>

#include <chrono>

class PermissionChecksPlatform;
class PermissionRequestRow;
class QLabel;
class QPushButton;
class Spinner;
class QWidget;

// The permission sheet of the main window: asks for accessibility access and notifications.
// It checks when it appears, when "権限を確認" is pressed, after the notification row's request
// and 1.0 s after the accessibility row's (as the permissions tab does), and closes itself 0.5 s after a check finds
// both granted. Opened window-modal with open(); closing (done) is the end of the presentation.
class PermissionRequestView final : public QDialog {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds defaultCloseDelay { 500 };
    static constexpr std::chrono::milliseconds defaultRecheckDelay { 1000 };

    explicit PermissionRequestView(QWidget* parent = nullptr);
    PermissionRequestView(PermissionChecksPlatform& platform, QWidget* parent);
    ~PermissionRequestView() override;

    void setCloseDelay(std::chrono::milliseconds delay) { m_closeDelay = delay; }
    void setRecheckDelay(std::chrono::milliseconds delay) { m_recheckDelay = delay; }

    bool hasAccessibility() const { return m_hasAccessibility; }
    bool hasNotification() const { return m_hasNotification; }
    bool isChecking() const { return m_isChecking; }

    // Reads both permissions; both granted closes the sheet after the close delay.
    void checkPermissions();
    // The accessibility row's action: switch the bus on (or open the desktop's settings),
    // tell the user what that means here, and check again after the recheck delay.
    void requestAccessibility();
    // The notification row's action: ask the notification server, then check again.
    void requestNotifications();

    PermissionRequestRow* accessibilityRow() const { return m_accessibilityRow; }
    PermissionRequestRow* notificationRow() const { return m_notificationRow; }
    QPushButton* checkButton() const { return m_checkButton; }
    QPushButton* laterButton() const { return m_laterButton; }
    QPushButton* doneButton() const { return m_doneButton; }
    QLabel* noteLabel() const { return m_note; }

signals:
    // Every check, when it has written both flags.
    void checkFinished();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildHeader();
    void buildRows();
    void buildButtons();
    void refresh();
    void setNote(const QString& text);

    PermissionChecksPlatform& m_platform;
    std::chrono::milliseconds m_closeDelay = defaultCloseDelay;
    std::chrono::milliseconds m_recheckDelay = defaultRecheckDelay;
    bool m_hasAccessibility = false;
    bool m_hasNotification = false;
    bool m_isChecking = true;
    bool m_appeared = false;

    QWidget* m_rows = nullptr;
    PermissionRequestRow* m_accessibilityRow = nullptr;
    PermissionRequestRow* m_notificationRow = nullptr;
    QLabel* m_note = nullptr;
    QPushButton* m_checkButton = nullptr;
    Spinner* m_spinner = nullptr;
    QPushButton* m_laterButton = nullptr;
    QPushButton* m_doneButton = nullptr;
};
