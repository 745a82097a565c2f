#pragma once

#include "app/AppDependencies.h"

#include <memory>

class AccountsGateway;
class ClipboardCopyCapture;
class ModifierMonitor;
class SecretStore;
class SelectionReader;
class SoundPlayer;

// The desktop's own parts that the running application's AppState works with: the X11 key
// monitor, the selection reader, the clipboard capture, sounds, the secret store and the
// account services. Lives as long as the AppState made from it.
class StartupDesktopParts final {
public:
    explicit StartupDesktopParts(std::unique_ptr<AccountsGateway> accounts);
    ~StartupDesktopParts();

    // Borrowed pointers into this object.
    AppDependencies dependencies();
    SoundPlayer* soundPlayer() const { return m_soundPlayer.get(); }

private:
    std::unique_ptr<AccountsGateway> m_accounts;
    std::unique_ptr<SecretStore> m_secretStore;
    std::unique_ptr<ModifierMonitor> m_modifierMonitor;
    std::unique_ptr<SelectionReader> m_selection;
    std::unique_ptr<ClipboardCopyCapture> m_clipboardCapture;
    std::unique_ptr<SoundPlayer> m_soundPlayer;
};
