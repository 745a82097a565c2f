/*
 * Builds the platform parts that AppState runs on, owns them, and lends them out as raw pointers
 * in one AppDependencies. The constructor also gives the accounts their source for the team's
 * prompt. AppState works through the lent pointers, so this object must outlive it.
 */
#include "app/AppStateDesktopParts.h"

#include "app/ClipboardCopyCapture.h"
#include "platform/SecretStoreKeychain.h"
#include "platform/SoundPlayerCanberra.h"
#include "platform/SystemSelectionReader.h"
#include "platform/X11ModifierMonitor.h"
#include "services/AuthService.h"
#include "services/TeamService.h"
#include "services/UserService.h"

#include <QGuiApplication>

namespace {

// Asks at each call, so a team loaded or changed later is seen; with no team loaded there is no
// prompt.
std::optional<QString> sharedTeamPrompt()
{
    const std::optional<TeamData>& team = TeamService::shared().currentTeam();
    return team ? team->customPrompt : std::nullopt;
}

} // namespace

AppStateDesktopParts::AppStateDesktopParts(AppStateServiceAccounts::TeamPromptSource teamPrompt)
    : m_secretStore(std::make_unique<SecretStoreKeychain>())
    , m_modifierMonitor(std::make_unique<X11ModifierMonitor>())
    , m_selection(std::make_unique<SystemSelectionReader>())
    , m_clipboardCapture(std::make_unique<ClipboardCopyCapture>(QGuiApplication::clipboard()))
    , m_soundPlayer(std::make_unique<SoundPlayerCanberra>())
    , m_accounts(std::make_unique<AppStateServiceAccounts>(AuthService::shared(), UserService::shared()))
{
    if (!teamPrompt)
        teamPrompt = &sharedTeamPrompt;
    m_accounts->setTeamPromptSource(std::move(teamPrompt));
}

// Defined here because the header only forward-declares the part types, and unique_ptr needs them
// complete to delete them.
AppStateDesktopParts::~AppStateDesktopParts() = default;

AppDependencies AppStateDesktopParts::dependencies()
{
    // Fields not set here, such as settings, keep the defaults of AppDependencies.
    AppDependencies deps;
    deps.secretStore = m_secretStore.get();
    deps.environmentApiKey = AppDependencies::apiKeyFromEnvironment();
    deps.accounts = m_accounts.get();
    deps.modifierMonitor = m_modifierMonitor.get();
    deps.selection = m_selection.get();
    deps.clipboardCapture = m_clipboardCapture.get();
    deps.soundPlayer = m_soundPlayer.get();
    return deps;
}
