#pragma once

#include <QWidget>

class CompositorStatus;

// A frameless window that shows the tone explanation next to a widget, without taking the
// keyboard focus or grabbing the pointer (hovering elsewhere must still reach the anchor).
// Rounded and translucent around the corners while a compositor runs; otherwise an opaque
// rectangle, since uncomposited transparent pixels show black.
class ToneHelpPopover final : public QWidget {
    Q_OBJECT

public:
    // `compositor` (borrowed, may be null: always opaque) is asked at each showing.
    explicit ToneHelpPopover(QWidget* anchor, const CompositorStatus* compositor = nullptr);

    // Shows the popover above the anchor (below it when the screen has no room above).
    void showAtAnchor();
    bool isRounded() const { return testAttribute(Qt::WA_TranslucentBackground); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void setRounded(bool rounded);

    QWidget* m_anchor;
    const CompositorStatus* m_compositor;
};
