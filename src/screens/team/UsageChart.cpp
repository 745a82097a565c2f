/*
 * Shows usage counts as stacked columns: Qt Charts does the scaling, while the view paints the
 * visible bars itself. setData() groups the data into m_categories, rebuilds the series from them
 * and sets both axes. drawForeground() walks the same m_categories and asks the chart where each
 * value lies, so the order of the categories must be the same on the axis, in the bar sets and in
 * the painting.
 */
#include "screens/team/UsageChart.h"

#include "ui/UiStyle.h"
#include "ui/UiText.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QGraphicsLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QStackedBarSeries>
#include <QValueAxis>
#include <QWheelEvent>

namespace {

QBrush barGradient()
{
    // Relative to each bar: indigo at its bottom, purple at its top.
    QLinearGradient gradient(0, 1, 0, 0);
    // Without this mode the coordinates 0 and 1 would be read as positions in the scene, not as
    // the edges of the bar.
    gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
    gradient.setColorAt(0, UiStyle::indigo());
    gradient.setColorAt(1, UiStyle::purple());
    return gradient;
}

} // namespace

UsageChart::UsageChart(QWidget* parent)
    : QChartView(parent)
    , m_categoryAxis(new QBarCategoryAxis())
    , m_valueAxis(new QValueAxis())
{
    setObjectName(QStringLiteral("usageChart"));
    setFixedHeight(150);
    setRenderHint(QPainter::Antialiasing);
    setFrameShape(QFrame::NoFrame);
    setStyleSheet(QStringLiteral("#usageChart { background: transparent; }"));
    setBackgroundBrush(Qt::NoBrush);
    setInteractive(false);
    // The chart is a Tab stop: a screen reader says what it shows instead of an unnamed graphic.
    setAccessibleName(trKey("メンバー別利用回数"));

    auto* chart = new QChart();
    chart->legend()->hide();
    chart->setBackgroundVisible(false);
    chart->setPlotAreaBackgroundVisible(false);
    chart->setMargins(QMargins(0, 4, 0, 0));
    chart->layout()->setContentsMargins(0, 0, 0, 0);
    chart->setBackgroundRoundness(0);

    const QColor label = UiStyle::secondary(this);
    QColor grid = label;
    grid.setAlphaF(0.2f);

    m_categoryAxis->setTitleText(trKey("メンバー"));
    m_categoryAxis->setTitleVisible(false);
    m_categoryAxis->setGridLineVisible(false);
    m_categoryAxis->setLineVisible(false);
    m_categoryAxis->setLabelsFont(UiStyle::font(UiStyle::TextStyle::caption2));
    m_categoryAxis->setLabelsColor(label);

    m_valueAxis->setTitleText(trKey("利用回数"));
    m_valueAxis->setTitleVisible(false);
    m_valueAxis->setLabelFormat(QStringLiteral("%.0f"));
    m_valueAxis->setLabelsFont(UiStyle::font(UiStyle::TextStyle::caption2));
    m_valueAxis->setLabelsColor(label);
    m_valueAxis->setGridLineColor(grid);
    m_valueAxis->setLinePen(QPen(grid));
    m_valueAxis->setMinorTickCount(0);

    const Qt::Alignment leading = layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft;
    // The chart takes ownership of both axes here, so they stay while setData() replaces the
    // series.
    chart->addAxis(m_categoryAxis, Qt::AlignBottom);
    chart->addAxis(m_valueAxis, leading);
    setChart(chart);
    // Creates the empty series, so m_series is set once the constructor is done.
    setData({});
}

void UsageChart::setData(const QList<MemberUsageData>& data)
{
    m_categories = TeamUsage::chartCategories(data);
    if (m_series) {
        // Removing a series gives its ownership back to the caller, so it must be deleted here;
        // its bar sets go with it.
        chart()->removeSeries(m_series);
        delete m_series;
    }
    m_series = new QStackedBarSeries();
    m_series->setBarWidth(0.6);

    // Layer k holds the k-th member of every column; columns with fewer members get 0 there.
    qsizetype layers = 0;
    QStringList names;
    for (const TeamUsage::ChartCategory& category : std::as_const(m_categories)) {
        layers = std::max(layers, category.counts.size());
        names.append(category.name);
    }
    // Columns with counts {5, 2} and {3} need two layers: the first set holds 5 and 3, the second
    // 2 and 0. Every set thus has one value per column, which keeps the values aligned with the
    // names.
    for (qsizetype layer = 0; layer < layers; ++layer) {
        auto* set = new QBarSet(QString());
        for (const TeamUsage::ChartCategory& category : std::as_const(m_categories))
            set->append(static_cast<qreal>(category.counts.value(layer, 0)));
        set->setBrush(Qt::transparent);
        set->setPen(Qt::NoPen);
        m_series->append(set);
    }

    // Cleared first because append() adds to the labels already there.
    m_categoryAxis->clear();
    m_categoryAxis->append(names);
    // The bars as words, for those who cannot see them.
    QStringList spoken;
    for (const TeamUsage::ChartCategory& category : std::as_const(m_categories)) {
        // Members sharing a column are spoken as one sum: counts of 5 and 2 are read as 7.
        qint64 total = 0;
        for (const auto count : category.counts)
            total += count;
        spoken.append(QStringLiteral("%1: %2").arg(category.name).arg(total));
    }
    setAccessibleDescription(spoken.join(QStringLiteral(", ")));
    const TeamUsage::AxisScale scale = TeamUsage::axisScale(m_categories);
    m_valueAxis->setRange(0, static_cast<qreal>(scale.top));
    m_valueAxis->setTickCount(scale.tickCount);

    // The series must belong to the chart before attachAxis() can link it to the chart's axes;
    // mapToPosition() in drawForeground() relies on that link for its scale.
    chart()->addSeries(m_series);
    m_series->attachAxis(m_categoryAxis);
    m_series->attachAxis(m_valueAxis);
    viewport()->update();
}

void UsageChart::drawForeground(QPainter* painter, const QRectF& rect)
{
    QChartView::drawForeground(painter, rect);
    if (!m_series)
        return;
    // WORKAROUND: Qt Charts draws square bars only; the rounded ones are drawn over them here,
    // at the places the series' own (transparent) bars take.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(barGradient());
    // The painter works in scene coordinates while plotArea() is in the chart's own, hence the
    // mapping. The clip keeps the bars inside the plot.
    painter->setClipRect(chart()->mapRectToScene(chart()->plotArea()));
    // Columns are centred on whole numbers: with a bar width of 0.6, column 2 reaches from 1.7 to
    // 2.3.
    const qreal half = m_series->barWidth() / 2;
    for (qsizetype column = 0; column < m_categories.size(); ++column) {
        // Each bar starts where the one below it ended: counts 5 and 2 give bars from 0 to 5 and
        // from 5 to 7. A skipped count leaves the base unchanged.
        qreal base = 0;
        for (const qint64 count : m_categories.at(column).counts) {
            if (count <= 0)
                continue;
            const qreal x = static_cast<qreal>(column);
            const QPointF corner = chart()->mapToPosition(QPointF(x - half, base), m_series);
            base += static_cast<qreal>(count);
            const QPointF opposite = chart()->mapToPosition(QPointF(x + half, base), m_series);
            // Larger values lie higher up, at a smaller y, so the two corners span a negative
            // height until normalized() swaps them.
            const QRectF bar = chart()->mapRectToScene(QRectF(corner, opposite).normalized());
            painter->drawRoundedRect(bar, 4, 4);
        }
    }
    painter->restore();
}

void UsageChart::wheelEvent(QWheelEvent* event)
{
    event->ignore();
}
