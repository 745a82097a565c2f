#pragma once

#include "common/ReplyTone.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class ClipboardCopyCapture;
class FloatingToastService;
class GeminiService;
class QClipboard;
class ReplyTelemetry;
class SelectionReader;
class SoundPlayer;

// The desktop parts and the client a ReplyPipeline works with, handed in when it is made so
// that tests can build it on fakes and a loopback Gemini server. Pointers are borrowed: each
// must outlive the pipeline.
struct ReplyPipelineParts {
    SelectionReader* selection = nullptr;
    ClipboardCopyCapture* clipboardCapture = nullptr;
    // Where the reply goes; null: the application's clipboard.
    QClipboard* clipboard = nullptr;
    // Null: FloatingToastService::shared().
    FloatingToastService* toasts = nullptr;
    SoundPlayer* soundPlayer = nullptr;
    // Asks for the tone of one reply (the tone panel); empty: a request that would ask ends.
    std::function<QCoro::Task<std::optional<ReplyTone>>()> selectTone;
    // Null: a client on GeminiService::Settings::standard().
    std::shared_ptr<GeminiService> gemini;
    // Null: the application's analytics and crash reporter (AppTelemetry).
    std::shared_ptr<ReplyTelemetry> telemetry;
};
