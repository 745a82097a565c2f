#pragma once

#include "services/TeamData.h"
#include "services/UserData.h"

#include <QList>

#include <optional>

// Which of its four screens the team tab shows.
enum class TeamTabScreen { loading, loginRequired, team, noTeam };

// The boxes of the team stack, top to bottom.
enum class TeamBox { logo, info, usageStats, members, invite, customPrompt, leave, dissolve };

// The first rule that holds decides: either service loading, then no user record, then a
// record with a team id (any text, the empty one included) whose team is published; otherwise
// the no-team stack, also while the team of the record has not arrived yet.
TeamTabScreen chooseTeamTabScreen(
    bool userLoading, bool teamLoading, const std::optional<UserData>& user, const std::optional<TeamData>& team);

// The boxes the team stack holds for `uid`. Roles come from the team's adminIds alone, never
// from the user's teamRole: that field is written by the member's own client and can lag
// behind (or lie about) the list the backend's rules check.
QList<TeamBox> teamStackBoxes(const TeamData& team, const QString& uid);
