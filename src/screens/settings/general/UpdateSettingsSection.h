#pragma once

#include <QDateTime>
#include <QWidget>

#include <chrono>

class LaunchAtLogin;
class QCheckBox;
class QLabel;
class QPushButton;
class QTimer;
class SectionBox;
class SparkleUpdater;

// The updates section of the general tab: the version with the manual check, the automatic
// check, start at login and the time of the last check. Nothing here is synced to the cloud.
class UpdateSettingsSection final : public QWidget {
    Q_OBJECT

public:
    // `launchAtLogin` may be null: that row is then off and disabled.
    UpdateSettingsSection(SparkleUpdater& updater, LaunchAtLogin* launchAtLogin, QWidget* parent = nullptr);

    SectionBox* section() const { return m_section; }
    QLabel* versionLabel() const { return m_version; }
    QPushButton* checkButton() const { return m_checkButton; }
    QCheckBox* automaticChecksToggle() const { return m_automatic; }
    QCheckBox* launchAtLoginToggle() const { return m_launchAtLogin; }
    QWidget* lastCheckRow() const { return m_lastCheckRow; }

    void manualUpdateCheck();

    // The application's version, or "1.0.0" when it has none.
    static QString applicationVersion();
    // How long ago `then` was, in the interface language ("3分前", "3 minutes ago", "3分钟前").
    static QString relativeTimeText(const QDateTime& then, const QDateTime& now);
    // How long relativeTimeText(then, now) stays the same text: the label is redrawn then.
    static std::chrono::milliseconds untilRelativeTimeChanges(const QDateTime& then, const QDateTime& now);

private:
    QWidget* buildVersionRow();
    QWidget* buildLastCheckRow();
    void switchLaunchAtLogin(bool enabled);
    void showAutomaticChecks();
    void showLaunchAtLogin();
    void showLastCheck();

    SparkleUpdater& m_updater;
    LaunchAtLogin* m_launchAtLoginService;
    SectionBox* m_section;
    QLabel* m_version = nullptr;
    QPushButton* m_checkButton = nullptr;
    QCheckBox* m_automatic = nullptr;
    QCheckBox* m_launchAtLogin = nullptr;
    QWidget* m_lastCheckRow = nullptr;
    QLabel* m_lastCheck = nullptr;
    // Keeps the relative time current while it is shown.
    QTimer* m_clock;
};
