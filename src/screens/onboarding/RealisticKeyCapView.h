#pragma once

#include <QWidget>

// A keyboard key with a label printed on it; the key grows with its label.
class RealisticKeyCapView final : public QWidget {
    Q_OBJECT

public:
    explicit RealisticKeyCapView(QString label, QWidget* parent = nullptr);

    const QString& label() const { return m_label; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont labelFont() const;

    QString m_label;
};
