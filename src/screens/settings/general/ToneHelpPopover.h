#pragma once

#include <QWidget>

// A frameless window that shows the tone explanation next to a widget, without taking the
// keyboard focus or grabbing the pointer (hovering elsewhere must still reach the anchor).
class ToneHelpPopover final : public QWidget {
    Q_OBJECT

public:
    explicit ToneHelpPopover(QWidget* anchor);

    // Shows the popover above the anchor (below it when the screen has no room above).
    void showAtAnchor();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* m_anchor;
};
