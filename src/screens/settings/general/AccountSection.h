#pragma once

#include <QWidget>

class GeneralSettingsModel;
class QLabel;
class QPushButton;
class SectionBox;
struct GeneralTabServices;

// The last three sections of the general tab: help (the tutorial again), the signed-in account
// with sign-out, and the privacy policy.
class AccountSection final : public QWidget {
    Q_OBJECT

public:
    // `services` must outlive the section.
    explicit AccountSection(const GeneralTabServices& services, QWidget* parent = nullptr);

    SectionBox* accountSection() const { return m_accountSection; }
    QPushButton* tutorialButton() const { return m_tutorialButton; }
    QPushButton* logoutButton() const { return m_logoutButton; }
    QPushButton* privacyPolicyButton() const { return m_privacyButton; }
    QLabel* emailLabel() const { return m_email; }

    void showTutorial();
    // Starts the sign-out on the next turn of the event loop.
    void logout();
    // Signs out and writes the outcome to the log.
    static void signOutAndLog(GeneralSettingsModel& model);
    void openPrivacyPolicy();

private:
    QWidget* buildAccountRow();
    void showAccount();

    const GeneralTabServices& m_services;
    GeneralSettingsModel& m_model;
    SectionBox* m_helpSection;
    SectionBox* m_accountSection;
    SectionBox* m_legalSection;
    QPushButton* m_tutorialButton = nullptr;
    QPushButton* m_logoutButton = nullptr;
    QPushButton* m_privacyButton = nullptr;
    QLabel* m_email = nullptr;
};
