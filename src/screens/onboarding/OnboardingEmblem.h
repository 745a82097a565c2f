#pragma once

#include <QColor>
#include <QWidget>

// The page emblem of the onboarding: a soft glow that pulses, a gradient disc with a shadow and
// a white symbol. The glow's pulse and the entrance scale are set from outside, so one
// animation drives every emblem of the sheet.
class OnboardingEmblem final : public QWidget {
    Q_OBJECT

public:
    struct Look {
        QColor color;
        int glowRadius; // end radius of the glow's gradient
        int glowSize; // glow frame
        double pulseScale; // glow scale at the top of a pulse
        int discSize;
        double discEndOpacity;
        int shadowRadius;
        int shadowY;
        QString symbol;
        int symbolSize;
        bool boldSymbol;
    };

    explicit OnboardingEmblem(Look look, QWidget* parent = nullptr);

    // 0 = glow at rest, 1 = glow at its pulse scale.
    void setPulse(double pulse);
    // Scale of the whole emblem about its centre (the welcome page's entrance).
    void setContentScale(double scale);

    QSize sizeHint() const override { return { m_look.glowSize, m_look.glowSize }; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Look m_look;
    double m_pulse = 0;
    double m_contentScale = 1;
};
