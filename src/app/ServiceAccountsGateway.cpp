/*
 * Joins the sign-in service, the user service and a team prompt function behind the one
 * AccountsGateway interface. Calls are passed straight on and nothing is cached, while the user
 * service's change signal is re-emitted as the gateway's own, so listeners need to know only the
 * gateway.
 */
#include "app/ServiceAccountsGateway.h"

#include "services/AuthService.h"
#include "services/UserService.h"

ServiceAccountsGateway::ServiceAccountsGateway(
    AuthService& auth, UserService& users, TeamPromptSource teamPrompt, QObject* parent)
    : AccountsGateway(parent)
    , m_auth(auth)
    , m_users(users)
    , m_teamPrompt(std::move(teamPrompt))
{
    connect(&m_users, &UserService::currentUserDataChanged, this, &AccountsGateway::currentUserDataChanged);
}

bool ServiceAccountsGateway::isLoggedIn() const
{
    return m_auth.isLoggedIn();
}

std::optional<UserData> ServiceAccountsGateway::currentUserData() const
{
    return m_users.currentUserData();
}

std::optional<QString> ServiceAccountsGateway::currentTeamCustomPrompt() const
{
    // The source may be empty, by default or after setTeamPromptSource; calling it then would
    // throw, so no prompt is answered.
    return m_teamPrompt ? m_teamPrompt() : std::nullopt;
}

QCoro::Task<> ServiceAccountsGateway::updateUserFields(cloud::FieldUpdates fields, QString logText)
{
    return m_users.updateUserFields(std::move(fields), std::move(logText));
}

QCoro::Task<bool> ServiceAccountsGateway::incrementUsage()
{
    return m_users.incrementUsage();
}
