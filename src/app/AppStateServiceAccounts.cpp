/*
 * Answers AppState's account questions by passing each call to the sign-in service, the user
 * service or the team prompt function. It keeps no copy of their data, so an answer is the state
 * at the time of the call. The user service's change signal is passed on as this object's own.
 */
#include "app/AppStateServiceAccounts.h"

#include "services/AuthService.h"
#include "services/UserService.h"

AppStateServiceAccounts::AppStateServiceAccounts(
    AuthService& auth, UserService& users, TeamPromptSource teamPrompt, QObject* parent)
    : AppStateAccounts(parent)
    , m_auth(auth)
    , m_users(users)
    , m_teamPrompt(std::move(teamPrompt))
{
    connect(&m_users, &UserService::currentUserDataChanged, this, &AppStateAccounts::currentUserDataChanged);
}

bool AppStateServiceAccounts::isLoggedIn() const
{
    return m_auth.isLoggedIn();
}

std::optional<UserData> AppStateServiceAccounts::currentUserData() const
{
    return m_users.currentUserData();
}

std::optional<QString> AppStateServiceAccounts::currentTeamCustomPrompt() const
{
    // Calling an empty std::function would throw, so without a source the answer is simply no
    // prompt.
    return m_teamPrompt ? m_teamPrompt() : std::nullopt;
}

// Not a coroutine itself: the service's task is handed back, so a failure reaches whoever awaits
// it.
QCoro::Task<> AppStateServiceAccounts::updateUserFields(cloud::FieldUpdates fields, QString logText)
{
    return m_users.updateUserFields(std::move(fields), std::move(logText));
}

QCoro::Task<> AppStateServiceAccounts::updateLanguage(QString language)
{
    return m_users.updateLanguage(std::move(language));
}

QCoro::Task<> AppStateServiceAccounts::updateReplyTone(QString tone)
{
    return m_users.updateReplyTone(std::move(tone));
}

QCoro::Task<> AppStateServiceAccounts::updateTriggerKey(QString triggerKey)
{
    return m_users.updateTriggerKey(std::move(triggerKey));
}

QCoro::Task<bool> AppStateServiceAccounts::incrementUsage()
{
    return m_users.incrementUsage();
}
