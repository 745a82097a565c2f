#pragma once

#include <QColor>
#include <QWidget>

// A 44 x 44 rounded tile tinted with `color` holding the symbol `icon` (the welcome page's
// row of applications).
class AppBadge final : public QWidget {
    Q_OBJECT

public:
    AppBadge(QString icon, QColor color, QWidget* parent = nullptr);

    const QString& icon() const { return m_icon; }
    QSize sizeHint() const override { return { 44, 44 }; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_icon;
    QColor m_color;
};
