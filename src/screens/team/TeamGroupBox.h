#pragma once

#include <QFrame>

class QLabel;
class QVBoxLayout;

// The rounded box every team screen is drawn in: an optional title (symbol and headline text)
// above the box's own rows, 12 apart, with 8 points of padding.
class TeamGroupBox final : public QFrame {
    Q_OBJECT

public:
    explicit TeamGroupBox(QWidget* parent = nullptr);

    // Adds the title row; call once, before the other rows.
    void setTitle(const QString& symbolName, const QString& text);
    QLabel* titleLabel() const { return m_title; }

    QVBoxLayout* rows() const { return m_rows; }

private:
    QVBoxLayout* m_rows;
    QLabel* m_title = nullptr;
};
