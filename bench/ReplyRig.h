#pragma once

// The app's reply road wired as start-up wires it, with the given selection reader, fakes for
// the desktop parts a benchmark does not measure, and the loopback fake Gemini service giving
// `fallback` to every request.

#include "app/AppSettings.h"
#include "app/AppState.h"
#include "app/gemini/GeminiService.h"
#include "app/network/NetworkService.h"
#include "app/reply/ClipboardCopyCapture.h"
#include "app/reply/FloatingToastService.h"
#include "support/AppStateTestSupport.h"
#include "support/FakeGeminiServer.h"
#include "support/fakes/FakeModifierMonitor.h"
#include "support/fakes/NotifierFake.h"
#include "support/fakes/SoundPlayerFake.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>

template <typename SelectionReaderType>
struct ReplyRig {
    QTemporaryDir dir;
    QSettings settings { dir.filePath(QStringLiteral("Quibly.ini")), QSettings::IniFormat };
    AppSettings appSettings { dir.filePath(QStringLiteral("Quibly.ini")) };
    FakeAccounts accounts;
    NetworkService network { NetworkService::Monitoring::manual };
    FakeModifierMonitor monitor;
    SelectionReaderType selection;
    ClipboardCopyCapture capture { QGuiApplication::clipboard() };
    NotifierFake notifier;
    FloatingToastService toasts { notifier };
    SoundPlayerFake sounds;
    FakeGeminiServer server;
    std::unique_ptr<AppState> state;

    explicit ReplyRig(const FakeGeminiServer::Response& fallback)
    {
        AppDependencies deps;
        deps.settings = &appSettings;
        deps.environmentApiKey = QStringLiteral("bench-key");
        deps.accounts = &accounts;
        deps.network = &network;
        deps.modifierMonitor = &monitor;
        deps.reply.selection = &selection;
        deps.reply.clipboardCapture = &capture;
        deps.reply.toasts = &toasts;
        deps.reply.soundPlayer = &sounds;
        GeminiService::Settings gemini = GeminiService::Settings::standard();
        gemini.baseUrl = server.baseUrl();
        deps.reply.gemini = std::make_shared<GeminiService>(std::move(gemini));
        state = std::make_unique<AppState>(std::move(deps));
        QCoreApplication::processEvents();
        server.setFallback(fallback);
    }
};
