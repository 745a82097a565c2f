#pragma once

#include <QFrame>

class QLabel;
class UsageBar;

// One member of the usage ranking: the rank badge (crown, medal, trophy for the first three,
// else the number), the e-mail with an administrator badge, a bar relative to the most
// frequent user, the count and the member's share of all uses.
class RankingRow final : public QFrame {
    Q_OBJECT

public:
    struct Values {
        qint64 rank = 1;
        QString email;
        qint64 usageCount = 0;
        bool isAdmin = false;
        qint64 maxUsage = 0;
        qint64 totalUsage = 0;
        bool operator==(const Values&) const = default;
    };

    explicit RankingRow(const Values& values, QWidget* parent = nullptr);

    void setValues(const Values& values);
    const Values& values() const { return m_values; }

    // The badge's symbol name, empty when the badge is the rank number.
    QString badgeSymbol() const;
    QLabel* badge() const { return m_badge; }
    QLabel* emailLabel() const { return m_email; }
    QLabel* adminBadge() const { return m_admin; }
    UsageBar* usageBar() const { return m_bar; }
    QLabel* countLabel() const { return m_count; }
    QLabel* shareLabel() const { return m_share; }
    // Ranks 1 to 3 get a tinted background and outline; the others the neutral background.
    bool isHighlighted() const { return m_values.rank >= 1 && m_values.rank <= 3; }

private:
    void refresh();

    Values m_values;
    QLabel* m_badge;
    QLabel* m_email;
    QLabel* m_admin;
    UsageBar* m_bar;
    QLabel* m_count;
    QLabel* m_share;
};
