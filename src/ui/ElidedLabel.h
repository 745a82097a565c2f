#pragma once

#include <QLabel>

// A one-line label that shortens its text with "…" when it gets less room than the text needs,
// instead of pushing its layout wider (long e-mail addresses, team names). text() stays whole,
// and the tool tip shows it while it is shortened.
class ElidedLabel final : public QLabel {
public:
    explicit ElidedLabel(QWidget* parent = nullptr);
    explicit ElidedLabel(const QString& text, QWidget* parent = nullptr);

    QSize minimumSizeHint() const override;
    bool isElided() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void updateToolTip();
};
