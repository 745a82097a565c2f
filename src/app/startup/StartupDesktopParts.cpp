/*
 * Builds the desktop implementations, owns them, and lends them to the AppState as plain pointers.
 */
#include "app/startup/StartupDesktopParts.h"

#include "app/AccountsGateway.h"
#include "app/reply/ClipboardCopyCapture.h"
#include "platform/desktop/SecretStoreKeychain.h"
#include "platform/desktop/SelectionReaderDesktop.h"
#include "platform/desktop/SoundPlayerCanberra.h"
#include "platform/x11/ModifierMonitorX11.h"

#include <QGuiApplication>

// Needs a running QGuiApplication, whose clipboard the capture is built on.
StartupDesktopParts::StartupDesktopParts(std::unique_ptr<AccountsGateway> accounts)
    : m_accounts(std::move(accounts))
    , m_secretStore(std::make_unique<SecretStoreKeychain>())
    , m_modifierMonitor(std::make_unique<ModifierMonitorX11>())
    , m_selection(std::make_unique<SelectionReaderDesktop>())
    , m_clipboardCapture(std::make_unique<ClipboardCopyCapture>(QGuiApplication::clipboard()))
    , m_soundPlayer(std::make_unique<SoundPlayerCanberra>())
{
}

// Defined here because the header only forward-declares the owned types, and unique_ptr needs them
// complete to delete them.
StartupDesktopParts::~StartupDesktopParts() = default;

// Leaves `settings` and `reply.selectTone` for QuiblyApp::appState to fill in; that may also
// replace `secretStore` with a HeldSecretStore around this one.
AppDependencies StartupDesktopParts::dependencies()
{
    AppDependencies deps;
    deps.secretStore = m_secretStore.get();
    deps.environmentApiKey = AppDependencies::apiKeyFromEnvironment();
    deps.accounts = m_accounts.get();
    deps.modifierMonitor = m_modifierMonitor.get();
    deps.reply.selection = m_selection.get();
    deps.reply.clipboardCapture = m_clipboardCapture.get();
    deps.reply.soundPlayer = m_soundPlayer.get();
    return deps;
}
