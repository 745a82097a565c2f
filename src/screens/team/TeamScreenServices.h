#pragma once

#include "screens/team/TeamLogoSource.h"

class InvitationService;
class TeamService;
class UserService;

// What the team screens work with: the three services they observe and call, and where logos
// may be loaded from. The app passes the shared instances; tests pass their own.
struct TeamScreenServices {
    TeamService* team = nullptr;
    UserService* user = nullptr;
    InvitationService* invitations = nullptr;
    TeamLogoSource logoSource;

    static TeamScreenServices shared();
};
