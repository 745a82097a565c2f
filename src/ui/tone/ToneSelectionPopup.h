#pragma once

#include "common/ReplyTone.h"

#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

// The floating tone panel: a header and one row per tone. A frameless tool window that never
// takes focus, so the application holding the user's selection stays active.
class ToneSelectionPopup final : public QWidget {
    Q_OBJECT

public:
    struct Option {
        ReplyTone tone;
        QString key;
        QString label;
        QString icon; // symbol name, see setSymbol
    };

    static constexpr int kWidth = 300;
    static constexpr int kHeight = 280;

    // The fixed table, in the order the panel shows it. Labels are Japanese in every language.
    static QList<Option> toneTable();
    static QColor accentColor();
    // Shows a symbol name as the desktop theme's icon, or as a text glyph when the theme lacks it.
    static void setSymbol(QLabel* label, const QString& symbol, const QColor& glyphColor);

    explicit ToneSelectionPopup(QList<Option> tones, QWidget* parent = nullptr);

    using OnSelect = std::function<void(std::optional<ReplyTone>)>;
    void setOnSelect(OnSelect onSelect) { m_onSelect = std::move(onSelect); }
    const QList<Option>& tones() const { return m_tones; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildList();

    QList<Option> m_tones;
    OnSelect m_onSelect;
    QWidget* m_card = nullptr;
};
