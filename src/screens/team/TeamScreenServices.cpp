/*
 * Gathers the shared services and logo source into one bundle; the services are borrowed pointers
 * and must outlive whoever uses them.
 */
#include "screens/team/TeamScreenServices.h"

#include "services/InvitationService.h"
#include "services/TeamService.h"
#include "services/UserService.h"

TeamScreenServices TeamScreenServices::shared()
{
    TeamScreenServices services;
    services.team = &TeamService::shared();
    services.user = &UserService::shared();
    services.invitations = &InvitationService::shared();
    services.logoSource = TeamLogoSource::shared();
    return services;
}
