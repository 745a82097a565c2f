#pragma once

#include <QColor>
#include <QWidget>

// A thin rounded track, 4 high and as wide as offered, filled from the leading edge to the
// given ratio of its width.
class UsageBar final : public QWidget {
    Q_OBJECT

public:
    explicit UsageBar(QWidget* parent = nullptr);

    // `ratio` is clamped to 0...1.
    void setValues(double ratio, const QColor& fillColor);
    double ratio() const { return m_ratio; }
    QColor fillColor() const { return m_fill; }
    // The width the fill covers at the current size.
    qreal fillWidth() const { return width() * m_ratio; }

    QSize sizeHint() const override { return { 40, 4 }; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_ratio = 0;
    QColor m_fill;
};
