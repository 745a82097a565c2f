#pragma once

#include "screens/onboarding/OnboardingPages.h"

#include <QDialog>
#include <QVariantAnimation>

#include <array>

class AppSettings;
class OnboardingStepIndicator;
class QGraphicsOpacityEffect;
class QPushButton;

// The first-run introduction: four pages (welcome, trigger key, three steps, ready) with Back,
// Skip and Next/Start. Every way it closes itself (close button, Skip, Start) records
// "hasCompletedOnboarding" = true. Opened window-modal with open(); each presentation is a
// new instance and starts at the first page.
class OnboardingView final : public QDialog {
    Q_OBJECT

public:
    static constexpr int totalSteps = 4;
    static constexpr int sheetWidth = 520;
    static constexpr int sheetHeight = 580;

    // `settings`: where the completion flag goes; must outlive the view.
    explicit OnboardingView(AppSettings* settings, QWidget* parent = nullptr);
    ~OnboardingView() override;

    int currentStep() const { return m_currentStep; }
    bool animateContent() const { return m_animateContent; }
    bool iconPulse() const { return m_iconPulse; }
    bool isPulseRunning() const { return m_pulse.state() == QAbstractAnimation::Running; }

    void nextStep();
    void previousStep();
    void completeOnboarding();

    QPushButton* backButton() const { return m_backButton; }
    QPushButton* skipButton() const { return m_skipButton; }
    QPushButton* nextButton() const { return m_nextButton; }
    QPushButton* closeButton() const { return m_closeButton; }
    OnboardingStepIndicator* indicator() const { return m_indicator; }
    QWidget* page(int step) const { return m_pages.at(static_cast<size_t>(step)).widget; }

    // The window's own close button ends the introduction like the × button.
    void reject() override;

protected:
    // The pages change and the sheet closes only through its buttons: Escape does nothing.
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildTopBar();
    void buildNavigation();
    void goTo(int step);
    void updateNavigation();
    void layoutPages(double progress);
    void applyEntrance(double progress);
    void applyPulse(double phase);

    AppSettings* m_settings;
    int m_currentStep = 0;
    int m_previousStep = 0;
    bool m_animateContent = false;
    bool m_iconPulse = false;

    QPushButton* m_closeButton = nullptr;
    OnboardingStepIndicator* m_indicator = nullptr;
    QWidget* m_pageArea = nullptr;
    std::array<OnboardingPages::Page, totalSteps> m_pages {};
    std::array<QGraphicsOpacityEffect*, totalSteps> m_pageOpacity {};
    QGraphicsOpacityEffect* m_emblemOpacity = nullptr;
    QGraphicsOpacityEffect* m_titleOpacity = nullptr;
    QGraphicsOpacityEffect* m_appsOpacity = nullptr;
    QPushButton* m_backButton = nullptr;
    QPushButton* m_skipButton = nullptr;
    QPushButton* m_nextButton = nullptr;

    QVariantAnimation m_entrance;
    QVariantAnimation m_pulse;
    QVariantAnimation m_slide;
};
