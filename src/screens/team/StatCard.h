#pragma once

#include "screens/team/TeamUsageStats.h"

#include <QFrame>

class QLabel;

// One figure tile of the usage statistics: symbol and label above, the value and its suffix
// below, on a light tint of the tile's colour. Tiles in a row share its width equally.
class StatCard final : public QFrame {
    Q_OBJECT

public:
    explicit StatCard(const TeamUsage::StatCardContent& content, QWidget* parent = nullptr);

    void setContent(const TeamUsage::StatCardContent& content);
    const TeamUsage::StatCardContent& content() const { return m_content; }

    QLabel* labelLabel() const { return m_label; }
    QLabel* valueLabel() const { return m_value; }
    QLabel* suffixLabel() const { return m_suffix; }

private:
    TeamUsage::StatCardContent m_content;
    QLabel* m_icon;
    QLabel* m_label;
    QLabel* m_value;
    QLabel* m_suffix;
};
