/*
 * Builds the usage box once and then only refills it. The constructor lays out tiles, chart
 * section and ranking, and later changes to the team or its members run through refresh(). That
 * reads the service's members, derives the sorted list and the totals, and hands them to the
 * tiles, the chart and refreshRanking(). m_rows and m_rowIds are parallel lists: the row at an
 * index belongs to the uid at the same index. The widgets must exist before the first refresh(),
 * which uses them without null checks.
 */
#include "screens/team/TeamUsageStatsView.h"

#include "screens/team/RankingRow.h"
#include "screens/team/StatCard.h"
#include "screens/team/TeamGroupBox.h"
#include "screens/team/UsageChart.h"
#include "screens/team/UsageIcons.h"
#include "services/TeamService.h"
#include "ui/UiStyle.h"
#include "ui/UiText.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QVBoxLayout>

namespace {

QLabel* sectionTitle(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    UiStyle::setFont(label, UiStyle::TextStyle::subheadline, QFont::Medium);
    return label;
}

} // namespace

TeamUsageStatsView::TeamUsageStatsView(TeamData team, TeamService& teamService, QWidget* parent)
    : QWidget(parent)
    , m_team(std::move(team))
    , m_teamService(teamService)
{
    ensureUsageIcons();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* box = new TeamGroupBox(this);
    box->rows()->setSpacing(16);
    box->setTitle(QStringLiteral("chart.bar.fill"), trKey("利用統計"));
    m_title = box->titleLabel();

    auto* cards = new QHBoxLayout();
    cards->setSpacing(12);
    // Empty stats serve only to create the tiles; refresh() puts the real figures in at the end of
    // the constructor. It reads one content per tile by index, so statCards() must return at least
    // this many entries whatever the stats.
    for (const TeamUsage::StatCardContent& content : TeamUsage::statCards({})) {
        auto* card = new StatCard(content, box);
        m_cards.append(card);
        cards->addWidget(card, 1);
    }
    box->rows()->addLayout(cards);
    box->rows()->addWidget(UiStyle::rowDivider(box));
    box->rows()->addWidget(buildChartSection());
    box->rows()->addWidget(UiStyle::rowDivider(box));
    box->rows()->addWidget(buildRankingSection());
    layout->addWidget(box);

    // The signal reports later changes only, so the direct call below shows members that are
    // already loaded.
    connect(&m_teamService, &TeamService::teamMembersChanged, this, &TeamUsageStatsView::refresh);
    refresh();
}

QFrame* TeamUsageStatsView::buildChartSection()
{
    m_chartSection = new QFrame(this);
    m_chartSection->setObjectName(QStringLiteral("usageChartSection"));
    m_chartSection->setStyleSheet(
        QStringLiteral("#usageChartSection { background: rgba(128, 128, 128, 13); border-radius: 8px; }"));
    auto* layout = new QVBoxLayout(m_chartSection);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    layout->addWidget(sectionTitle(trKey("メンバー別利用回数"), m_chartSection));
    m_chart = new UsageChart(m_chartSection);
    layout->addWidget(m_chart);
    return m_chartSection;
}

QWidget* TeamUsageStatsView::buildRankingSection()
{
    auto* section = new QWidget(this);
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // The title's parent also serves refreshRanking() as the parent of new rows, so it must stay
    // this section.
    m_rankingTitle = sectionTitle(trKey("利用ランキング"), section);
    layout->addWidget(m_rankingTitle);
    m_rowLayout = new QVBoxLayout();
    m_rowLayout->setSpacing(8);
    layout->addLayout(m_rowLayout);
    m_emptyRanking = new QLabel(trKey("メンバーがいません"), section);
    m_emptyRanking->setAlignment(Qt::AlignCenter);
    m_emptyRanking->setContentsMargins(16, 16, 16, 16);
    UiStyle::setFont(m_emptyRanking, UiStyle::TextStyle::body);
    UiStyle::setForeground(m_emptyRanking, UiStyle::secondary(section));
    layout->addWidget(m_emptyRanking);
    return section;
}

void TeamUsageStatsView::setTeam(const TeamData& team)
{
    // The team supplies the admin ids and goes into the chart data, so a new team needs a full
    // refresh even when the members are the same.
    m_team = team;
    refresh();
}

QList<TeamUsage::SortedMember> TeamUsageStatsView::sortedMembers() const
{
    return TeamUsage::sortedMembers(m_teamService.teamMembers());
}

TeamUsage::Stats TeamUsageStatsView::usageStats() const
{
    return TeamUsage::usageStats(m_teamService.teamMembers());
}

RankingRow* TeamUsageStatsView::rankingRowFor(const QString& uid) const
{
    // indexOf() gives -1 for a uid without a row, which becomes a null result.
    const qsizetype index = m_rowIds.indexOf(uid);
    return index < 0 ? nullptr : m_rows.at(index);
}

void TeamUsageStatsView::refresh()
{
    const QList<TeamUsage::SortedMember> sorted = sortedMembers();
    const TeamUsage::Stats stats = usageStats();
    const QList<TeamUsage::StatCardContent> contents = TeamUsage::statCards(stats);
    for (qsizetype i = 0; i < m_cards.size(); ++i)
        m_cards[i]->setContent(contents.at(i));

    const QList<MemberUsageData> data = TeamUsage::memberUsageData(sorted, m_team);
    m_chartSection->setVisible(!data.isEmpty());
    m_chart->setData(data);
    refreshRanking(sorted, stats);
}

void TeamUsageStatsView::refreshRanking(const QList<TeamUsage::SortedMember>& sorted, const TeamUsage::Stats& stats)
{
    // Rows leave the layout but stay alive, so that adding them again below puts them in the new
    // order.
    QHash<QString, RankingRow*> old;
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        old.insert(m_rowIds.at(i), m_rows.at(i));
        m_rowLayout->removeWidget(m_rows.at(i));
    }
    QList<RankingRow*> rows;
    QList<QString> ids;
    for (qsizetype position = 0; position < sorted.size(); ++position) {
        const TeamUsage::SortedMember& member = sorted.at(position);
        // The rank is the place in the sorted list counted from 1, so members with equal counts
        // still get different ranks.
        const RankingRow::Values values { position + 1, member.data.email, member.data.usageCount,
            m_team.adminIds.contains(member.id), stats.maxUsage, stats.totalUsage };
        // take() also removes the entry, so what remains in the hash after the loop has no member
        // any more. With rows A, B, C and the new order C, A, D, rows C and A are reused, D is
        // created and B is left over.
        RankingRow* row = old.take(member.id);
        if (row)
            row->setValues(values);
        else
            row = new RankingRow(values, m_rankingTitle->parentWidget());
        m_rowLayout->addWidget(row);
        rows.append(row);
        ids.append(member.id);
    }
    for (RankingRow* gone : std::as_const(old)) {
        // Deletion waits for the event loop; without hiding it, the row would stay visible at its
        // old place until then.
        gone->hide();
        gone->deleteLater();
    }
    m_rows = rows;
    m_rowIds = ids;
    m_emptyRanking->setVisible(sorted.isEmpty());
}
