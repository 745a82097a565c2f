#pragma once

#include "services/UserDataObserver.h"

// Hands the user service's records on to the team service of the moment (which restarts the
// invitation listener in turn), closing the listener chain of the running application.
class StartupTeamObserver final : public UserDataObserver {
public:
    // The one observer start-up registers with UserService::shared().
    static StartupTeamObserver& shared();

    void onUserDataChanged(const UserData& userData) override;
    void stopListening() override;
};
