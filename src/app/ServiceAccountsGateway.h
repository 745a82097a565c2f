#pragma once

#include "app/AccountsGateway.h"

#include <functional>

class AuthService;
class UserService;

// The accounts gateway over the running services: the account service for the sign-in, the user
// service for the document, its writes and the usage counter, and the team's shared prompt
// through a function (the team service answers it once it runs).
class ServiceAccountsGateway final : public AccountsGateway {
    Q_OBJECT

public:
    // The custom prompt of the signed-in user's team, when a team record is loaded.
    using TeamPromptSource = std::function<std::optional<QString>()>;

    // The services must outlive this object.
    ServiceAccountsGateway(
        AuthService& auth, UserService& users, TeamPromptSource teamPrompt = {}, QObject* parent = nullptr);

    bool isLoggedIn() const override;
    std::optional<UserData> currentUserData() const override;
    std::optional<QString> currentTeamCustomPrompt() const override;
    QCoro::Task<> updateUserFields(cloud::FieldUpdates fields, QString logText) override;
    QCoro::Task<bool> incrementUsage() override;

    void setTeamPromptSource(TeamPromptSource source) { m_teamPrompt = std::move(source); }

private:
    AuthService& m_auth;
    UserService& m_users;
    TeamPromptSource m_teamPrompt;
};
