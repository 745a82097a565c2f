#pragma once

#include <QVariantAnimation>
#include <QWidget>

// The row of capsules above the onboarding pages: the current one is long, the ones up to it
// are blue to purple, the rest gray. Widths glide to a new step.
class OnboardingStepIndicator final : public QWidget {
    Q_OBJECT

public:
    explicit OnboardingStepIndicator(int count, QWidget* parent = nullptr);

    void setCurrentStep(int step);
    int currentStep() const { return m_step; }
    // Width a capsule is drawn at now (8, or 28 for the current step once settled).
    double capsuleWidth(int index) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_count;
    int m_step = 0;
    int m_previous = 0;
    double m_progress = 1;
    QVariantAnimation m_animation;
};
