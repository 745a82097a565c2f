#pragma once

#include "services/TeamData.h"
#include "services/UserData.h"

#include <QList>
#include <QWidget>

class MemberRow;
class QVBoxLayout;
class TeamService;

// The member list: one row per entry of the team's memberIds, in stored order. Rows are kept by
// uid across team updates, so a row whose change is running keeps its disabled menu.
class TeamMembersView final : public QWidget {
    Q_OBJECT

public:
    // The service must outlive the view.
    TeamMembersView(TeamData team, UserData userData, TeamService& teamService, QWidget* parent = nullptr);

    void setValues(const TeamData& team, const UserData& userData);
    QList<MemberRow*> rows() const { return m_rows; }
    MemberRow* rowFor(const QString& uid) const;

private:
    TeamData m_team;
    UserData m_userData;
    TeamService& m_teamService;
    QVBoxLayout* m_rowLayout;
    QList<MemberRow*> m_rows;
};
