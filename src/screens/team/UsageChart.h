#pragma once

#include "screens/team/MemberUsageData.h"
#include "screens/team/TeamUsageStats.h"

#include <QChartView>
#include <QList>

class QBarCategoryAxis;
class QStackedBarSeries;
class QValueAxis;

// The bar chart of uses per member, 150 high: one column per distinct name, in the order the
// names first occur; members who share a name share the column, their bars stacked. Bars are
// filled with an indigo-to-purple gradient from the bottom up; the value axis stands on the
// leading side, the name axis shows only its labels.
class UsageChart final : public QChartView {
    Q_OBJECT

public:
    explicit UsageChart(QWidget* parent = nullptr);

    void setData(const QList<MemberUsageData>& data);

    const QList<TeamUsage::ChartCategory>& categories() const { return m_categories; }
    QStackedBarSeries* series() const { return m_series; }
    QBarCategoryAxis* categoryAxis() const { return m_categoryAxis; }
    QValueAxis* valueAxis() const { return m_valueAxis; }

protected:
    // The bars themselves: rounded, with the gradient (the series' own bars stay invisible;
    // they give the chart its columns and its scale).
    void drawForeground(QPainter* painter, const QRectF& rect) override;
    // The chart never scrolls: the wheel belongs to the tab's scroll area around it.
    void wheelEvent(QWheelEvent* event) override;

private:
    QList<TeamUsage::ChartCategory> m_categories;
    QStackedBarSeries* m_series = nullptr;
    QBarCategoryAxis* m_categoryAxis;
    QValueAxis* m_valueAxis;
};
