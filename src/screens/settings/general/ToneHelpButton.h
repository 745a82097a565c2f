#pragma once

#include "screens/settings/general/ToneHelpPopover.h"

#include <QAbstractButton>
#include <QPointer>

class CompositorStatus;

// The small question-mark button beside the reply-tone header. Hovering opens the tone
// explanation and leaving closes it; a click toggles it.
class ToneHelpButton final : public QAbstractButton {
    Q_OBJECT

public:
    // `compositor` (borrowed, may be null) decides how the popover is drawn; see ToneHelpPopover.
    explicit ToneHelpButton(const CompositorStatus* compositor, QWidget* parent = nullptr);
    ~ToneHelpButton() override;

    bool isShowingPopover() const { return m_showing; }
    void setShowingPopover(bool showing);
    // The popover window while it exists (made on first showing).
    ToneHelpPopover* popover() const { return m_popover; }

    QSize sizeHint() const override;

signals:
    void showingPopoverChanged(bool showing);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool m_showing = false;
    QPointer<ToneHelpPopover> m_popover;
    const CompositorStatus* m_compositor;
};
