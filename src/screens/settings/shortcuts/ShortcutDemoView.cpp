/*
 * Drives the demo: showing the widget starts the model and the timer together, each timeout
 * advances the model by one tick and requests a repaint, and hiding stops both. Painting only
 * reads the model, so extra repaints do not move the timeline.
 */
#include "screens/settings/shortcuts/ShortcutDemoView.h"

#include "screens/settings/shortcuts/ShortcutDemoPainter.h"

#include <QPainter>
#include <QTimer>

ShortcutDemoView::ShortcutDemoView(const QString& triggerKey, QWidget* parent)
    : QWidget(parent)
    , m_triggerKey(triggerKey)
    , m_timer(new QTimer(this))
{
    // 0.1 seconds becomes 100 ms. The model counts ticks, not elapsed time, so the timer's
    // accuracy sets the demo's speed.
    m_timer->setInterval(static_cast<int>(ShortcutDemoModel::tickSeconds * 1000));
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, &ShortcutDemoView::onTick);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ShortcutDemoView::setTriggerKey(const QString& triggerKey)
{
    if (triggerKey == m_triggerKey)
        return;
    m_triggerKey = triggerKey;
    update();
}

bool ShortcutDemoView::isTimerActive() const
{
    return m_timer->isActive();
}

void ShortcutDemoView::startDemoAnimation()
{
    // A start while already running changes nothing, so a repeated show event does not throw the
    // loop back to time 0.
    if (!m_model.start())
        return;
    m_timer->start();
    update();
}

void ShortcutDemoView::stopDemoAnimation()
{
    m_model.stop();
    m_timer->stop();
}

QSize ShortcutDemoView::sizeHint() const
{
    return ShortcutDemoPainter::preferredSize();
}

QSize ShortcutDemoView::minimumSizeHint() const
{
    return ShortcutDemoPainter::preferredSize();
}

QString ShortcutDemoView::replyText()
{
    return ShortcutDemoPainter::replyText();
}

void ShortcutDemoView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    startDemoAnimation();
}

void ShortcutDemoView::hideEvent(QHideEvent* event)
{
    stopDemoAnimation();
    QWidget::hideEvent(event);
}

void ShortcutDemoView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    ShortcutDemoPainter(painter, *this, m_model, m_triggerKey).paint();
}

void ShortcutDemoView::onTick()
{
    m_model.tick();
    update();
}
