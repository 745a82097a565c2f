/*
 * Looks the team service up through TeamService::shared() in each call, so no reference to it
 * outlives a call.
 */
#include "app/StartupTeamObserver.h"

#include "services/TeamService.h"

StartupTeamObserver& StartupTeamObserver::shared()
{
    static StartupTeamObserver observer;
    return observer;
}

void StartupTeamObserver::onUserDataChanged(const UserData& userData)
{
    TeamService::shared().onUserDataChanged(userData);
}

void StartupTeamObserver::stopListening()
{
    TeamService::shared().stopListening();
}
