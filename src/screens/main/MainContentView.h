#pragma once

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>

class AppSettings;
class AppState;
class AuthService;
class PermissionChecksPlatform;
class QDialog;
class QStackedLayout;

// The main window's content: the login screen while nobody is signed in, the settings
// screens while somebody is, with the onboarding sheet and the permission sheet over them.
// The onboarding sheet comes 0.3 s after a sign-in (or after the window appears signed in)
// unless "hasCompletedOnboarding" is set; otherwise, and whenever the onboarding closes, the
// permission sheet comes 0.5 s after a check that finds a permission missing. Never two
// sheets at once.
class MainContentView final : public QWidget {
    Q_OBJECT

public:
    using ScreenFactory = std::function<QWidget*(QWidget* parent)>;
    using SheetFactory = std::function<QDialog*(QWidget* parent)>;

    struct Dependencies {
        AuthService* auth = nullptr; // required
        AppState* appState = nullptr; // the tutorial button's request; may be null
        AppSettings* settings = nullptr; // required: the onboarding flag
        PermissionChecksPlatform* permissions = nullptr; // null: the shared one
        ScreenFactory makeLoginScreen;
        ScreenFactory makeSettingsScreen;
        // Empty: OnboardingView and PermissionRequestView.
        SheetFactory makeOnboarding;
        SheetFactory makePermissionRequest;
        std::chrono::milliseconds onboardingDelay { 300 };
        std::chrono::milliseconds permissionDelay { 500 };
    };

    explicit MainContentView(Dependencies dependencies, QWidget* parent = nullptr);
    ~MainContentView() override;

    bool showOnboarding() const { return !m_onboarding.isNull(); }
    bool showPermissionRequest() const { return !m_permissionRequest.isNull(); }
    QDialog* onboardingSheet() const { return m_onboarding; }
    QDialog* permissionSheet() const { return m_permissionRequest; }
    QWidget* currentScreen() const { return m_screen; }

    void checkOnboardingAndPermissions();
    void checkPermissionsAndShow();

signals:
    void screenChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void onLoggedInChanged(bool loggedIn);
    void rebuildScreen();
    void presentOnboarding();
    void presentPermissionRequest();
    void onOnboardingClosed();
    void closeSheets();
    bool hasCompletedOnboarding() const;
    void onShouldShowOnboardingChanged();

    Dependencies m_deps;
    bool m_loggedIn = false;
    QStackedLayout* m_stack;
    QPointer<QWidget> m_holder;
    QPointer<QWidget> m_screen;
    QPointer<QDialog> m_onboarding;
    QPointer<QDialog> m_permissionRequest;
    // Bumped on sign-out so that a wait started while signed in shows nothing afterwards.
    quint64 m_session = 0;
};
