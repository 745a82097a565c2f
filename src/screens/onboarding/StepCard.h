#pragma once

#include <QColor>
#include <QWidget>

// One numbered step of the how-to list: a number disc (joined to the next step by a short
// line unless it is the last), a tinted icon tile, a title and a description of at most two
// lines.
class StepCard final : public QWidget {
    Q_OBJECT

public:
    StepCard(int number, const QString& icon, const QString& title, const QString& description, QColor color,
        bool isLast, QWidget* parent = nullptr);

    bool isLast() const { return m_isLast; }

private:
    bool m_isLast;
};
