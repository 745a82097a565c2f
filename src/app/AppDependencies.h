#pragma once

#include "app/reply/ReplyPipelineParts.h"
#include "app/trigger/DoubleTapService.h"

#include <QString>

#include <memory>
#include <optional>

class AccountsGateway;
class AppSettings;
class ModifierMonitor;
class NetworkService;
class SecretStore;

// Everything AppState works with, handed in when it is made so that tests can build it on
// fakes, a temporary settings file and in-memory backends. Pointers are borrowed: each
// must outlive the AppState. Start-up fills it with the desktop's own parts.
struct AppDependencies {
    // The local settings file; required.
    AppSettings* settings = nullptr;
    // Holds the Gemini API key under SecretStore::geminiApiKeyEntry; null: no store.
    SecretStore* secretStore = nullptr;
    // A key given in the environment (QUIBLY_GEMINI_API_KEY) wins over the store.
    std::optional<QString> environmentApiKey;

    // Required.
    AccountsGateway* accounts = nullptr;
    // Null: NetworkService::shared().
    NetworkService* network = nullptr;

    // The global modifier source of the trigger detector; null: no detection.
    ModifierMonitor* modifierMonitor = nullptr;
    // Null: the system clock.
    std::unique_ptr<DoubleTapService::Clock> doubleTapClock;

    // What the reply pipeline works with; AppState hands it on.
    ReplyPipelineParts reply;

    // QUIBLY_GEMINI_API_KEY when it is set and not empty.
    static std::optional<QString> apiKeyFromEnvironment();
};
