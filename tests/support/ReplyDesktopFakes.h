#pragma once

// The desktop side of the reply road for tests and benchmarks: a selection reader of the
// caller's choice, the real clipboard keeping, toasts over a fake notifier, a silent sound
// player, and the loopback fake Gemini service the requests go to.

#include "app/AppState.h"
#include "app/gemini/GeminiService.h"
#include "app/reply/ClipboardCopyCapture.h"
#include "app/reply/FloatingToastService.h"
#include "support/GeminiServerFake.h"
#include "support/fakes/NotifierFake.h"
#include "support/fakes/SoundPlayerFake.h"

#include <QClipboard>
#include <QGuiApplication>

#include <memory>

template <typename SelectionReaderType> struct ReplyDesktopFakes {
    SelectionReaderType selection;
    ClipboardCopyCapture capture { QGuiApplication::clipboard() };
    NotifierFake notifier;
    FloatingToastService toasts { notifier };
    SoundPlayerFake sounds;
    GeminiServerFake server;

    enum class Retries { asConfigured, withoutWaiting };

    // Puts them into the reply parts of `deps`, Gemini at the fake server.
    void wire(AppDependencies& deps, Retries retries)
    {
        deps.reply.selection = &selection;
        deps.reply.clipboardCapture = &capture;
        deps.reply.toasts = &toasts;
        deps.reply.soundPlayer = &sounds;
        GeminiService::Settings gemini = GeminiService::Settings::standard();
        gemini.baseUrl = server.baseUrl();
        if (retries == Retries::withoutWaiting)
            gemini.sleeper = [](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; };
        deps.reply.gemini = std::make_shared<GeminiService>(std::move(gemini));
    }
};
