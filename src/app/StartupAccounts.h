#pragma once

#include "app/AppStateAccounts.h"

class AuthService;
class TeamService;
class UserService;

// AppState's view of the account, user and team services of the running application.
class StartupAccounts final : public AppStateAccounts {
    Q_OBJECT

public:
    // The services must outlive the instance.
    StartupAccounts(AuthService& auth, UserService& users, TeamService& teams, QObject* parent = nullptr);

    bool isLoggedIn() const override;
    std::optional<UserData> currentUserData() const override;
    std::optional<QString> currentTeamCustomPrompt() const override;

    QCoro::Task<> updateUserFields(cloud::FieldUpdates fields, QString logText) override;
    QCoro::Task<> updateLanguage(QString language) override;
    QCoro::Task<> updateReplyTone(QString tone) override;
    QCoro::Task<> updateTriggerKey(QString triggerKey) override;
    QCoro::Task<bool> incrementUsage() override;

private:
    AuthService& m_auth;
    UserService& m_users;
    TeamService& m_teams;
};
