/*
 * Draws a row of capsules that shows progress through a fixed number of steps and animates the
 * change from one step to the next. setCurrentStep() records the old and the new step and runs one
 * animation, whose value lands in m_progress and triggers a repaint. paintEvent() then asks
 * capsuleWidth() for each width and lays the capsules out from left to right.
 */
#include "screens/onboarding/OnboardingStepIndicator.h"

#include "ui/UiStyle.h"

#include <QPainter>
#include <QPainterPath>

namespace {

constexpr double shortWidth = 8;
constexpr double longWidth = 28;
constexpr double capsuleHeight = 8;
constexpr double spacing = 6;

} // namespace

OnboardingStepIndicator::OnboardingStepIndicator(int count, QWidget* parent)
    : QWidget(parent)
    , m_count(count)
{
    setFixedSize(sizeHint());
    m_animation.setStartValue(0.0);
    m_animation.setEndValue(1.0);
    m_animation.setDuration(350);
    m_animation.setEasingCurve(QEasingCurve::OutBack);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_progress = value.toDouble();
        update();
    });
}

QSize OnboardingStepIndicator::sizeHint() const
{
    // One long capsule plus a gap and a short one for each further step: four steps give 28 + 3 *
    // (8 + 6) = 70 by 8.
    return { static_cast<int>(longWidth + (m_count - 1) * (shortWidth + spacing)), static_cast<int>(capsuleHeight) };
}

void OnboardingStepIndicator::setCurrentStep(int step)
{
    if (step == m_step)
        return;
    m_previous = m_step;
    m_step = step;
    m_animation.stop();
    m_progress = 0;
    // A hidden widget has nothing to animate, so it takes the settled widths at once.
    if (isVisible())
        m_animation.start();
    else
        m_progress = 1;
    update();
}

double OnboardingStepIndicator::capsuleWidth(int index) const
{
    // Only the old and the new step differ from the short width. Halfway from step 0 to 1 both are
    // 18 wide, so the row keeps its total length.
    const double target = index == m_step ? longWidth : shortWidth;
    const double start = index == m_previous ? longWidth : shortWidth;
    return start + (target - start) * m_progress;
}

void OnboardingStepIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    double x = 0;
    for (int i = 0; i < m_count; ++i) {
        // OutBack runs past 1 before it settles, which takes the shrinking capsule below 8; the
        // floor of 4 keeps it from collapsing.
        const double w = std::max(shortWidth * 0.5, capsuleWidth(i));
        const QRectF capsule(x, 0, w, capsuleHeight);
        QPainterPath path;
        path.addRoundedRect(capsule, capsuleHeight / 2, capsuleHeight / 2);
        if (i <= m_step) {
            QLinearGradient fill(capsule.topLeft(), capsule.topRight());
            fill.setColorAt(0, UiStyle::blue());
            fill.setColorAt(1, UiStyle::purple());
            painter.fillPath(path, fill);
        } else {
            QColor gray = UiStyle::gray();
            gray.setAlphaF(0.25f);
            painter.fillPath(path, gray);
        }
        x += w + spacing;
    }
}
