#pragma once

#include "common/AppLanguage.h"
#include "common/CompletionSound.h"
#include "common/TriggerKey.h"

#include <QString>
#include <QStringList>

#include <functional>

// What the reply pipeline reads of the user's settings and the application's state, as one
// plain value. The pipeline takes a fresh one at each step of a request, so a setting changed
// while a request runs counts from the next step on.
struct ReplySettings {
    bool isNetworkConnected = true;
    QString apiKey;
    // False while the stored key could not be read yet (a keyring still locked).
    bool isApiKeyKnown = true;
    QString replyTone;
    TriggerKey triggerKey = TriggerKey::control;
    QString customPrompt;
    QStringList userNames;
    AppLanguage selectedLanguage = AppLanguage::japanese;
    bool soundEnabled = true;
    CompletionSound selectedSound = CompletionSound::glass;
};

// Gives the settings as they are now; called on the UI thread.
using ReplySettingsSource = std::function<ReplySettings()>;
