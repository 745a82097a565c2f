#pragma once

struct UserData;

// Whoever follows the signed-in user's team and invitations (the team service). The user
// service tells it of every published record and when the user is gone.
class UserDataObserver {
public:
    virtual ~UserDataObserver() = default;
    virtual void onUserDataChanged(const UserData& userData) = 0;
    // Stops the team listener and the invitation listener.
    virtual void stopListening() = 0;
};
