#pragma once

#include "app/AppDependencies.h"
#include "app/AppStateServiceAccounts.h"

#include <memory>

class ClipboardCopyCapture;
class ModifierMonitor;
class SecretStore;
class SelectionReader;
class SoundPlayer;

// The desktop's own parts behind AppState, made once at start-up and kept as long as AppState
// lives: the Secret Service, the X11 modifier source, AT-SPI and XTest for the selection, the
// clipboard, libcanberra sounds and the shared account services. The notifications and the
// tone panel are the shared FloatingToastService and ToneSelectionManager.
class AppStateDesktopParts final {
public:
    // `teamPrompt` answers the custom prompt of the signed-in user's team; by default the
    // shared team service's current team.
    explicit AppStateDesktopParts(AppStateServiceAccounts::TeamPromptSource teamPrompt = {});
    ~AppStateDesktopParts();
    AppStateDesktopParts(const AppStateDesktopParts&) = delete;
    AppStateDesktopParts& operator=(const AppStateDesktopParts&) = delete;

    // Borrowed pointers into these parts; the API key from QUIBLY_GEMINI_API_KEY when set.
    AppDependencies dependencies();

    AppStateServiceAccounts& accounts() { return *m_accounts; }

private:
    std::unique_ptr<SecretStore> m_secretStore;
    std::unique_ptr<ModifierMonitor> m_modifierMonitor;
    std::unique_ptr<SelectionReader> m_selection;
    std::unique_ptr<ClipboardCopyCapture> m_clipboardCapture;
    std::unique_ptr<SoundPlayer> m_soundPlayer;
    std::unique_ptr<AppStateServiceAccounts> m_accounts;
};
