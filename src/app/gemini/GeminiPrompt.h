#pragma once

#include "common/AppLanguage.h"

#include <QString>

#include <optional>

// What Gemini is asked for one reply, in the interface language. Pure functions of their
// arguments; every text is exact, spaces and full-width punctuation included.
namespace GeminiPrompt {

// The words for a reply tone raw value; an unknown tone (a custom one) is used as it is.
QString toneInstruction(const QString& tone, AppLanguage language);

// The instruction part of one language: the tone, the fixed rules, then the application,
// the user's name and the additional instructions, each only when given.
QString buildJapanesePrompt(const QString& userName, const QString& toneText, const QString& additionalInstructions,
    const std::optional<QString>& appName);
QString buildEnglishPrompt(const QString& userName, const QString& toneText, const QString& additionalInstructions,
    const std::optional<QString>& appName);
QString buildChinesePrompt(const QString& userName, const QString& toneText, const QString& additionalInstructions,
    const std::optional<QString>& appName);

// The complete prompt: instruction part, message header, the text, reply footer.
QString buildPrompt(const QString& text, const QString& tone, AppLanguage language, const QString& userName,
    const QString& additionalInstructions, const std::optional<QString>& appName);

} // namespace GeminiPrompt
