/*
 * Keeps one row per member and reuses rows by uid on each update instead of rebuilding the list.
 * setValues() takes the rows out of the layout, puts the wanted ones back in the team's order and
 * deletes what is left; the constructor uses it for the first fill, once the row layout exists.
 */
#include "screens/team/TeamMembersView.h"

#include "screens/team/MemberRow.h"
#include "screens/team/TeamGroupBox.h"
#include "ui/UiText.h"

#include <QHash>
#include <QVBoxLayout>

TeamMembersView::TeamMembersView(TeamData team, UserData userData, TeamService& teamService, QWidget* parent)
    : QWidget(parent)
    , m_teamService(teamService)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* box = new TeamGroupBox(this);
    box->setTitle(QStringLiteral("person.2"), trKey("メンバー", "heading"));
    m_rowLayout = new QVBoxLayout();
    m_rowLayout->setSpacing(12);
    box->rows()->addLayout(m_rowLayout);
    layout->addWidget(box);
    setValues(team, userData);
}

void TeamMembersView::setValues(const TeamData& team, const UserData& userData)
{
    m_team = team;
    m_userData = userData;
    // Holds the rows not yet claimed. With rows A, B, C and new ids C, A, D, rows C and A are
    // taken and laid out in that order, D is created, and B stays behind to be deleted.
    QHash<QString, MemberRow*> old;
    for (MemberRow* row : std::as_const(m_rows)) {
        old.insert(row->memberId(), row);
        m_rowLayout->removeWidget(row);
    }
    QList<MemberRow*> rows;
    for (const QString& uid : m_team.memberIds) {
        // A uid listed twice gets one row.
        if (std::any_of(rows.cbegin(), rows.cend(), [&uid](const MemberRow* row) { return row->memberId() == uid; }))
            continue;
        MemberRow* row = old.take(uid);
        if (row)
            row->setValues(m_team, m_userData.uid);
        else
            row = new MemberRow(uid, m_team, m_userData.uid, m_teamService, this);
        rows.append(row);
        m_rowLayout->addWidget(row);
    }
    for (MemberRow* gone : std::as_const(old)) {
        // deleteLater() leaves the row alive until the event loop runs, and it is no longer in a
        // layout, so it is hidden at once.
        gone->hide();
        gone->deleteLater();
    }
    m_rows = rows;
}

MemberRow* TeamMembersView::rowFor(const QString& uid) const
{
    for (MemberRow* row : m_rows) {
        if (row->memberId() == uid)
            return row;
    }
    return nullptr;
}
