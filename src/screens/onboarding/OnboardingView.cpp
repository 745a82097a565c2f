/*
 * Runs the introduction sheet: a top bar, the step indicator, a stack of pages and a navigation
 * row, with the painted background behind them. Button clicks go through nextStep() and
 * previousStep() to goTo(), which updates the step, the indicator and the buttons and then starts
 * the slide. Three animations drive the rest, each feeding its value to one method: m_entrance to
 * applyEntrance(), m_pulse to applyPulse() and m_slide to layoutPages(). m_currentStep and
 * m_previousStep are the state they share, and they must be set before pages are laid out. The
 * closing paths meet in completeOnboarding().
 */
#include "screens/onboarding/OnboardingView.h"

#include "app/AppSettings.h"
#include "screens/onboarding/OnboardingEmblem.h"
#include "screens/onboarding/OnboardingStepIndicator.h"
#include "ui/IconProvider.h"
#include "ui/UiStyle.h"
#include "ui/UiText.h"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadialGradient>
#include <QVBoxLayout>

#include <cmath>

namespace {

// How far a page travels sideways during a change, in pixels; much less than the sheet's width, so
// the fade does the rest.
constexpr int slideDistance = 60;

// Replaces the colour's alpha rather than multiplying it, so a colour that is already translucent
// does not get fainter. The argument is a copy, and the caller's colour stays as it was.
QColor faded(QColor color, float alpha)
{
    color.setAlphaF(alpha);
    return color;
}

QString nextStyle()
{
    return QStringLiteral(
        "QPushButton { color: white; border: none; border-radius: 12px; font-size: 15px; font-weight: 600;"
        " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 rgba(0,122,255,255), stop:1 rgba(0,122,255,217)); "
        "}");
}

QString backStyle()
{
    return QStringLiteral("QPushButton { border: none; border-radius: 12px; background: palette(base);"
                          " font-size: 13px; font-weight: 600; }");
}

} // namespace

OnboardingView::OnboardingView(AppSettings* settings, QWidget* parent)
    : QDialog(parent)
    , m_settings(settings)
{
    setObjectName(QStringLiteral("onboardingView"));
    setWindowTitle(QStringLiteral("Quibly"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(sheetWidth, sheetHeight);

    // The column must exist before buildTopBar() and buildNavigation() run, because both append to
    // layout(). The order of these calls is the order of the rows from top to bottom.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    buildTopBar();

    m_indicator = new OnboardingStepIndicator(totalSteps, this);
    auto* indicatorRow = new QHBoxLayout;
    indicatorRow->setContentsMargins(0, 8, 0, 12);
    indicatorRow->addStretch(1);
    indicatorRow->addWidget(m_indicator);
    indicatorRow->addStretch(1);
    column->addLayout(indicatorRow);

    m_pageArea = new QWidget(this);
    m_pageArea->setObjectName(QStringLiteral("pageArea"));
    column->addWidget(m_pageArea, 1);
    // The position in this array is the step number used by goTo(), layoutPages() and page(), so
    // reordering the entries reorders the introduction. Entry 0 must stay the welcome page, whose
    // title and apps blocks are used below.
    m_pages = { OnboardingPages::welcome(m_pageArea), OnboardingPages::triggerKey(m_pageArea),
        OnboardingPages::threeSteps(m_pageArea), OnboardingPages::ready(m_pageArea) };
    for (size_t i = 0; i < m_pages.size(); ++i) {
        m_pageOpacity[i] = new QGraphicsOpacityEffect(m_pages[i].widget);
        m_pageOpacity[i]->setOpacity(1.0);
        m_pages[i].widget->setGraphicsEffect(m_pageOpacity[i]);
        m_pages[i].widget->setVisible(i == 0);
    }
    // The welcome page's parts fade in on their own; the page itself stays opaque.
    m_pages[0].widget->setGraphicsEffect(nullptr);
    // Setting a null effect deletes the one the loop installed, so the pointer has to be cleared
    // too. layoutPages() tests for null and therefore moves the welcome page without fading it.
    m_pageOpacity[0] = nullptr;
    m_emblemOpacity = new QGraphicsOpacityEffect(m_pages[0].emblem);
    m_pages[0].emblem->setGraphicsEffect(m_emblemOpacity);
    m_titleOpacity = new QGraphicsOpacityEffect(m_pages[0].titleBlock);
    m_pages[0].titleBlock->setGraphicsEffect(m_titleOpacity);
    m_appsOpacity = new QGraphicsOpacityEffect(m_pages[0].appsBlock);
    m_pages[0].appsBlock->setGraphicsEffect(m_appsOpacity);
    // Starts the welcome parts at half scale and fully transparent, so that they do not flash in
    // their final state before the first show starts the entrance.
    applyEntrance(0.0);

    buildNavigation();

    m_entrance.setStartValue(0.0);
    m_entrance.setEndValue(1.0);
    m_entrance.setDuration(600);
    m_entrance.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_entrance, &QVariantAnimation::valueChanged, this,
        [this](const QVariant& value) { applyEntrance(value.toDouble()); });

    // One loop is a swell and a shrink of 1.5 s each.
    m_pulse.setStartValue(0.0);
    m_pulse.setEndValue(1.0);
    m_pulse.setDuration(3000);
    // A loop count of -1 repeats until stop() is called, which hideEvent() does.
    m_pulse.setLoopCount(-1);
    connect(&m_pulse, &QVariantAnimation::valueChanged, this,
        [this](const QVariant& value) { applyPulse(value.toDouble()); });

    m_slide.setStartValue(0.0);
    m_slide.setEndValue(1.0);
    m_slide.setDuration(450);
    m_slide.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_slide, &QVariantAnimation::valueChanged, this,
        [this](const QVariant& value) { layoutPages(value.toDouble()); });
    // Once a slide has run to its end, only the current page stays visible. Stopping a slide
    // midway does not emit finished, so goTo() sets the visibility itself when one change
    // interrupts another.
    connect(&m_slide, &QVariantAnimation::finished, this, [this] {
        for (int i = 0; i < totalSteps; ++i)
            m_pages[static_cast<size_t>(i)].widget->setVisible(i == m_currentStep);
    });

    // Pages change only through a button's click: a dialog would otherwise make the first
    // push button its default, and Return (or Space on the focused "次へ") would run through
    // the whole introduction and mark it completed. The sheet itself holds the focus until
    // the user tabs to a button.
    for (QPushButton* button : findChildren<QPushButton*>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    setFocusPolicy(Qt::StrongFocus);

    // Needs the three navigation buttons, so it can only run after buildNavigation(). It gives the
    // Next button its first text and size.
    updateNavigation();
}

OnboardingView::~OnboardingView() = default;

void OnboardingView::buildTopBar()
{
    m_closeButton = new QPushButton(this);
    m_closeButton->setObjectName(QStringLiteral("closeButton"));
    m_closeButton->setFixedSize(28, 28);
    m_closeButton->setIcon(
        QIcon(IconProvider::pixmap(QStringLiteral("xmark"), 12, UiStyle::secondary(this), devicePixelRatioF())));
    m_closeButton->setStyleSheet(
        QStringLiteral("QPushButton { border: none; border-radius: 14px; background: palette(base); }"));
    auto* opacity = new QGraphicsOpacityEffect(m_closeButton);
    opacity->setOpacity(0.8);
    m_closeButton->setGraphicsEffect(opacity);
    m_closeButton->setCursor(Qt::PointingHandCursor);
    // An icon alone gives a screen reader nothing to say.
    m_closeButton->setAccessibleName(trKey("閉じる"));
    connect(m_closeButton, &QPushButton::clicked, this, &OnboardingView::completeOnboarding);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 16, 16, 0);
    row->addStretch(1);
    row->addWidget(m_closeButton);
    // The cast holds because the constructor installs a QVBoxLayout before it calls this method.
    static_cast<QVBoxLayout*>(layout())->addLayout(row);
}

void OnboardingView::buildNavigation()
{
    m_backButton = new QPushButton(QStringLiteral("‹  ") + trKey("戻る"), this);
    m_backButton->setObjectName(QStringLiteral("backButton"));
    m_backButton->setFixedSize(90, 44);
    m_backButton->setStyleSheet(backStyle());
    m_backButton->setCursor(Qt::PointingHandCursor);
    connect(m_backButton, &QPushButton::clicked, this, &OnboardingView::previousStep);

    m_skipButton = new QPushButton(trKey("スキップ"), this);
    m_skipButton->setObjectName(QStringLiteral("skipButton"));
    m_skipButton->setFlat(true);
    m_skipButton->setStyleSheet(
        QStringLiteral("QPushButton { border: none; background: transparent; font-size: 14px; }"));
    UiStyle::setForeground(m_skipButton, UiStyle::secondary(this));
    m_skipButton->setCursor(Qt::PointingHandCursor);
    connect(m_skipButton, &QPushButton::clicked, this, &OnboardingView::completeOnboarding);

    // Created without text or size: both depend on the step and are set by updateNavigation().
    m_nextButton = new QPushButton(this);
    m_nextButton->setObjectName(QStringLiteral("nextButton"));
    m_nextButton->setStyleSheet(nextStyle());
    m_nextButton->setCursor(Qt::PointingHandCursor);
    connect(m_nextButton, &QPushButton::clicked, this, &OnboardingView::nextStep);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(32, 0, 32, 28);
    row->setSpacing(16);
    row->addWidget(m_backButton);
    row->addStretch(1);
    row->addWidget(m_skipButton);
    row->addWidget(m_nextButton);
    static_cast<QVBoxLayout*>(layout())->addLayout(row);
}

// On the last page the same button finishes the introduction: with four steps, a click on step 3
// completes instead of advancing.
void OnboardingView::nextStep()
{
    if (m_currentStep < totalSteps - 1)
        goTo(m_currentStep + 1);
    else
        completeOnboarding();
}

void OnboardingView::previousStep()
{
    if (m_currentStep > 0)
        goTo(m_currentStep - 1);
}

// The flag is written before done(), so code that reacts to the dialog finishing already finds it
// set. The result is Accepted for a skipped introduction as well as for a finished one.
void OnboardingView::completeOnboarding()
{
    m_settings->setValue(SettingKeys::hasCompletedOnboarding, true);
    done(QDialog::Accepted);
}

// QDialog turns a request to close the window into reject(). Routing it here records completion
// and makes the result Accepted instead of Rejected.
void OnboardingView::reject()
{
    completeOnboarding();
}

void OnboardingView::keyPressEvent(QKeyEvent* event)
{
    // QDialog would reject on Escape, which records the introduction as seen: a stray key must
    // not end it for good.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Makes the given step current and starts the slide towards it. It does no range check; nextStep()
// and previousStep() keep the step between 0 and totalSteps - 1.
void OnboardingView::goTo(int step)
{
    m_previousStep = m_currentStep;
    m_currentStep = step;
    m_indicator->setCurrentStep(step);
    updateNavigation();
    // A click during a slide restarts it for the new pair of pages. Going quickly from 0 to 1 to 2
    // hides page 0 at once, since it is neither the current nor the previous page any more.
    m_slide.stop();
    for (int i = 0; i < totalSteps; ++i)
        m_pages[static_cast<size_t>(i)].widget->setVisible(i == m_currentStep || i == m_previousStep);
    // Puts the pair at its starting positions before the animation runs; otherwise the new page
    // could appear for a moment where it was last placed.
    layoutPages(0.0);
    if (isVisible())
        m_slide.start();
    else
        layoutPages(1.0);
}

// Derives the button row from m_currentStep alone, so it must be called after each change of step.
// The first page has no Back button, and the last has no Skip button and a wider Next button with
// the closing text.
void OnboardingView::updateNavigation()
{
    const bool last = m_currentStep == totalSteps - 1;
    m_backButton->setVisible(m_currentStep > 0);
    m_skipButton->setVisible(!last);
    m_nextButton->setText(last ? trKey("始める") : trKey("次へ") + QStringLiteral("  ›"));
    m_nextButton->setFixedSize(last ? 120 : 100, 44);
}

// Forward and back look the same: the new page comes in from the trailing edge, the old one
// leaves towards the leading edge.
void OnboardingView::layoutPages(double progress)
{
    const QRect area = m_pageArea->rect();
    auto place = [&](int step, int dx, double opacity) {
        const size_t i = static_cast<size_t>(step);
        // The page area has no layout of its own, so pages get their size only here. Each one
        // fills the whole area and is merely shifted sideways.
        m_pages[i].widget->setGeometry(area.translated(dx, 0));
        if (m_pageOpacity[i])
            m_pageOpacity[i]->setOpacity(opacity);
    };
    // At progress 0.5 the old page stands at -30 and the new one at +30, both with opacity 0.5. At
    // 1.0, or when both steps are equal, only the current page is placed, at offset 0 and fully
    // opaque.
    if (m_previousStep != m_currentStep && progress < 1.0)
        place(m_previousStep, static_cast<int>(std::lround(-slideDistance * progress)), 1.0 - progress);
    place(m_currentStep, static_cast<int>(std::lround(slideDistance * (1.0 - progress))), progress);
}

// Sets each animated part of the welcome page for one moment of the entrance, from 0 (small and
// transparent) to 1 (in place). It touches page 0 only, whatever the current step is.
void OnboardingView::applyEntrance(double progress)
{
    OnboardingPages::Page& welcome = m_pages[0];
    welcome.emblem->setContentScale(0.5 + 0.5 * progress);
    m_emblemOpacity->setOpacity(progress);
    m_titleOpacity->setOpacity(progress);
    // The title block rises by 20 points into place; its height stays the same.
    const int offset = static_cast<int>(std::lround(20 * (1.0 - progress)));
    // The top and bottom margins add up to 20 throughout: at progress 0.25 they are 15 and 5, at
    // 1.0 they are 0 and 20.
    welcome.titleBlock->layout()->setContentsMargins(0, offset, 0, 20 - offset);
    m_appsOpacity->setOpacity(progress);
}

void OnboardingView::applyPulse(double phase)
{
    // Folds the phase into a rise and a fall: 0.25 gives 0.5, 0.5 gives the peak of 1, and 0.75
    // gives 0.5 again. Both ends are 0, so the endless loop has no jump.
    const double swing = phase < 0.5 ? phase * 2 : (1.0 - phase) * 2;
    const double eased = QEasingCurve(QEasingCurve::InOutSine).valueForProgress(swing);
    const OnboardingPages::Page& shown = m_pages[static_cast<size_t>(m_currentStep)];
    // Only the emblem on screen repaints; the others catch up when they are shown.
    for (const OnboardingPages::Page& page : m_pages) {
        // A page may have no emblem, hence the null test. During a slide two pages are visible,
        // and both emblems keep the same rhythm.
        if (page.emblem && (&page == &shown || page.widget->isVisible()))
            page.emblem->setPulse(eased);
    }
}

void OnboardingView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = rect();
    painter.fillRect(area, palette().color(QPalette::Window));
    QLinearGradient wash(area.topLeft(), area.bottomRight());
    wash.setColorAt(0, faded(UiStyle::blue(), 0.08f));
    wash.setColorAt(0.5, faded(UiStyle::purple(), 0.05f));
    wash.setColorAt(1, Qt::transparent);
    painter.fillRect(area, wash);

    // Takes the top left corner of the circle's bounding square, not its centre, and fades the
    // colour from the given alpha at the centre to nothing at the rim.
    auto glow = [&](QPointF topLeft, double diameter, const QColor& color, float alpha) {
        const QPointF centre = topLeft + QPointF(diameter / 2, diameter / 2);
        QRadialGradient fill(centre, diameter / 2);
        fill.setColorAt(0, faded(color, alpha));
        fill.setColorAt(1, Qt::transparent);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawEllipse(centre, diameter / 2, diameter / 2);
    };
    // Both circles are cut off by the sheet's edges. The first is centred at (100, 100) with
    // radius 200; on the 520 by 580 sheet the second is centred at (570, 580) with radius 150,
    // beyond the right edge.
    glow(QPointF(-100, -100), 400, UiStyle::blue(), 0.1f);
    glow(QPointF(area.width() - 100, area.height() - 150), 300, UiStyle::purple(), 0.08f);
}

void OnboardingView::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    setFocus(Qt::OtherFocusReason);
    layoutPages(1.0);
    // The entrance plays once per instance. Showing the sheet again after it was hidden restarts
    // only the pulse, which hideEvent() had stopped.
    if (!m_animateContent) {
        m_animateContent = true;
        m_entrance.start();
    }
    m_iconPulse = true;
    if (m_pulse.state() != QAbstractAnimation::Running)
        m_pulse.start();
}

void OnboardingView::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    // The pulse runs only while the sheet is on screen.
    m_pulse.stop();
}

void OnboardingView::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // While a slide runs, its next value lays the pages out in the new area anyway; jumping to the
    // end position here would make them flicker.
    if (m_slide.state() != QAbstractAnimation::Running)
        layoutPages(1.0);
}
