#pragma once

#include <QColor>
#include <QWidget>

class QTimer;

// A small circular progress indicator that turns while it is shown.
class Spinner final : public QWidget {
    Q_OBJECT

public:
    // diameter: logical pixels (the platform's small indicator is 16; scaled by 0.8 it is 13).
    explicit Spinner(int diameter = 16, QWidget* parent = nullptr);

    void setColor(const QColor& color);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int m_diameter;
    int m_step = 0;
    QColor m_color;
    QTimer* m_timer;
};
