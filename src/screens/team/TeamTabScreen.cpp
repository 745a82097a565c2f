/*
 * Decides from its arguments alone which screen and which boxes the tab shows.
 */
#include "screens/team/TeamTabScreen.h"

TeamTabScreen chooseTeamTabScreen(
    bool userLoading, bool teamLoading, const std::optional<UserData>& user, const std::optional<TeamData>& team)
{
    // Tested first, so that a user record still on its way is not taken for a missing login.
    if (userLoading || teamLoading)
        return TeamTabScreen::loading;
    if (!user)
        return TeamTabScreen::loginRequired;
    if (user->teamId && team)
        return TeamTabScreen::team;
    return TeamTabScreen::noTeam;
}

QList<TeamBox> teamStackBoxes(const TeamData& team, const QString& uid)
{
    QList<TeamBox> boxes { TeamBox::logo, TeamBox::info, TeamBox::usageStats, TeamBox::members };
    if (team.isAdmin(uid))
        boxes << TeamBox::invite << TeamBox::customPrompt;
    // A plain member ends up with five boxes, this one last.
    boxes << TeamBox::leave;
    if (team.isPrimaryAdmin(uid))
        boxes << TeamBox::dissolve;
    return boxes;
}
