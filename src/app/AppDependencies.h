#pragma once

#include "app/trigger/DoubleTapService.h"
#include "app/gemini/GeminiService.h"
#include "common/ReplyTone.h"

#include <QCoro/QCoroTask>

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AccountsGateway;
class ClipboardCopyCapture;
class FloatingToastService;
class ModifierMonitor;
class NetworkService;
class QClipboard;
class QSettings;
class SecretStore;
class SelectionReader;
class SoundPlayer;

// Everything AppState works with, handed in when it is made so that tests can build it on
// fakes, a temporary settings file and in-memory backends. Pointers are borrowed: each
// must outlive the AppState. Start-up fills it with the desktop's own parts.
struct AppDependencies {
    // The local settings; null: the application's QSettings.
    QSettings* settings = nullptr;
    // Holds the Gemini API key under SecretStore::geminiApiKeyEntry; null: no store.
    SecretStore* secretStore = nullptr;
    // A key given in the environment (QUIBLY_GEMINI_API_KEY) wins over the store.
    std::optional<QString> environmentApiKey;

    AccountsGateway* accounts = nullptr;
    // Null: NetworkService::shared().
    NetworkService* network = nullptr;

    // The global modifier source of the trigger detector; null: no detection.
    ModifierMonitor* modifierMonitor = nullptr;
    // Null: the system clock.
    std::unique_ptr<DoubleTapService::Clock> doubleTapClock;

    SelectionReader* selection = nullptr;
    ClipboardCopyCapture* clipboardCapture = nullptr;
    // Where the reply goes; null: the application's clipboard.
    QClipboard* clipboard = nullptr;
    // Null: FloatingToastService::shared().
    FloatingToastService* toasts = nullptr;
    SoundPlayer* soundPlayer = nullptr;
    // Asks for the tone of one reply (the tone panel); empty: a request that would ask ends.
    std::function<QCoro::Task<std::optional<ReplyTone>>()> selectTone;

    GeminiService::Settings gemini = GeminiService::Settings::standard();
    // A usage counter that does not answer within this time does not hold the reply back.
    std::chrono::milliseconds usageCountTimeout { 5000 };

    // QUIBLY_GEMINI_API_KEY when it is set and not empty.
    static std::optional<QString> apiKeyFromEnvironment();
};
