#pragma once

#include "common/ReplyTone.h"

#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

class QPainter;
class QRectF;

// The floating tone panel: a header and one row per tone. A frameless tool window that never
// takes focus, so the application holding the user's selection stays active. On a composited
// desktop it is a translucent rounded card with a soft shadow around it; without a compositor
// the transparent pixels would show black, so it is an opaque rectangle of the card's size.
class ToneSelectionPopup final : public QWidget {
    Q_OBJECT

public:
    struct Option {
        ReplyTone tone;
        QString key;
        QString label;
        QString icon; // symbol name, see ToneSymbols::setSymbol
    };

    enum class Surface { composited, opaque };

    // The composited window, shadow margin included; the opaque one is kCardWidth wide.
    static constexpr int kWidth = 300;
    static constexpr int kHeight = 280;
    static constexpr int kCardWidth = 280;

    // The fixed table, in the order the panel shows it. Labels are Japanese in every language.
    static QList<Option> toneTable();

    ToneSelectionPopup(QList<Option> tones, Surface surface, QWidget* parent = nullptr);

    using OnSelect = std::function<void(std::optional<ReplyTone>)>;
    void setOnSelect(OnSelect onSelect) { m_onSelect = std::move(onSelect); }
    const QList<Option>& tones() const { return m_tones; }
    Surface surface() const { return m_surface; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildList();

    void paintShadow(QPainter& painter, const QRectF& card);

    QList<Option> m_tones;
    Surface m_surface;
    OnSelect m_onSelect;
    QWidget* m_card = nullptr;
};
