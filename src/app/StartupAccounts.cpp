/*
 * Gives AppState a single object to ask about sign-in, the user record and the team prompt, and to
 * send account writes through. Each call goes straight to one of three borrowed services, and no
 * result is kept. Changes of the user record travel the other way, as a signal passed on from the
 * user service.
 */
#include "app/StartupAccounts.h"

#include "services/AuthService.h"
#include "services/TeamService.h"
#include "services/UserService.h"

StartupAccounts::StartupAccounts(AuthService& auth, UserService& users, TeamService& teams, QObject* parent)
    : AppStateAccounts(parent)
    , m_auth(auth)
    , m_users(users)
    , m_teams(teams)
{
    connect(&m_users, &UserService::currentUserDataChanged, this, &AppStateAccounts::currentUserDataChanged);
}

bool StartupAccounts::isLoggedIn() const
{
    return m_auth.isLoggedIn();
}

std::optional<UserData> StartupAccounts::currentUserData() const
{
    return m_users.currentUserData();
}

std::optional<QString> StartupAccounts::currentTeamCustomPrompt() const
{
    const std::optional<TeamData>& team = m_teams.currentTeam();
    // No team loaded and a team without a prompt look the same to the caller: both give nullopt.
    if (!team)
        return std::nullopt;
    return team->customPrompt;
}

// Returns the service's own task without awaiting it, so completion and failure go directly to the
// caller.
QCoro::Task<> StartupAccounts::updateUserFields(cloud::FieldUpdates fields, QString logText)
{
    return m_users.updateUserFields(std::move(fields), std::move(logText));
}

QCoro::Task<> StartupAccounts::updateLanguage(QString language)
{
    return m_users.updateLanguage(std::move(language));
}

QCoro::Task<> StartupAccounts::updateReplyTone(QString tone)
{
    return m_users.updateReplyTone(std::move(tone));
}

QCoro::Task<> StartupAccounts::updateTriggerKey(QString triggerKey)
{
    return m_users.updateTriggerKey(std::move(triggerKey));
}

QCoro::Task<bool> StartupAccounts::incrementUsage()
{
    return m_users.incrementUsage();
}
