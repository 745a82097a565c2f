#pragma once

#include "screens/team/TeamUsageStats.h"
#include "services/TeamData.h"

#include <QList>
#include <QWidget>

class QFrame;
class QLabel;
class QVBoxLayout;
class RankingRow;
class StatCard;
class TeamService;
class UsageChart;

// How much the team's members use Quibly: four figure tiles, a bar chart per member and a
// ranking. Every figure comes from the member documents the team service has loaded, derived
// anew whenever it publishes them; the view stores, writes and calls nothing. Ranking rows are
// kept by uid from one drawing to the next.
class TeamUsageStatsView final : public QWidget {
    Q_OBJECT

public:
    // The service must outlive the view.
    TeamUsageStatsView(TeamData team, TeamService& teamService, QWidget* parent = nullptr);

    void setTeam(const TeamData& team);

    // Derived from the service's members now (nothing is cached).
    QList<TeamUsage::SortedMember> sortedMembers() const;
    TeamUsage::Stats usageStats() const;

    QLabel* titleLabel() const { return m_title; }
    QList<StatCard*> statCards() const { return m_cards; }
    // The chart section, hidden while no member document is loaded.
    QFrame* chartSection() const { return m_chartSection; }
    UsageChart* chart() const { return m_chart; }
    QLabel* rankingTitle() const { return m_rankingTitle; }
    QList<RankingRow*> rankingRows() const { return m_rows; }
    RankingRow* rankingRowFor(const QString& uid) const;
    QLabel* emptyRankingLabel() const { return m_emptyRanking; }

private:
    void refresh();
    QFrame* buildChartSection();
    QWidget* buildRankingSection();
    void refreshRanking(const QList<TeamUsage::SortedMember>& sorted, const TeamUsage::Stats& stats);

    TeamData m_team;
    TeamService& m_teamService;

    QLabel* m_title = nullptr;
    QList<StatCard*> m_cards;
    QFrame* m_chartSection = nullptr;
    UsageChart* m_chart = nullptr;
    QLabel* m_rankingTitle = nullptr;
    QVBoxLayout* m_rowLayout = nullptr;
    QList<RankingRow*> m_rows;
    QList<QString> m_rowIds;
    QLabel* m_emptyRanking = nullptr;
};
