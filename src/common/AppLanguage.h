#pragma once

#include "common/RawEnum.h"

// The interface language. Texts pick Japanese for `japanese`, English for `english`
// and Chinese for anything else.
enum class AppLanguage { japanese, english, chinese };

template <> struct RawValues<AppLanguage> {
    static constexpr std::array<std::pair<AppLanguage, std::string_view>, 3> table { {
        { AppLanguage::japanese, "日本語" },
        { AppLanguage::english, "English" },
        { AppLanguage::chinese, "中文" },
    } };
};

// The language's code where one goes over the wire or into markup: a password reset request and
// its link, the reset page's and an e-mail's html lang ("ja", "en", "zh").
inline QString languageCode(AppLanguage language)
{
    switch (language) {
    case AppLanguage::english:
        return QStringLiteral("en");
    case AppLanguage::chinese:
        return QStringLiteral("zh");
    case AppLanguage::japanese:
        break;
    }
    return QStringLiteral("ja");
}

// Exact, case-sensitive match of a code; anything else gives no value and the caller picks its
// own fallback.
inline std::optional<AppLanguage> languageFromCode(const QString& code)
{
    for (const auto& [language, raw] : RawValues<AppLanguage>::table) {
        if (code == languageCode(language))
            return language;
    }
    return std::nullopt;
}

// Picks one of three texts for a language.
inline QString pickText(AppLanguage language, const QString& ja, const QString& en, const QString& zh)
{
    switch (language) {
    case AppLanguage::japanese:
        return ja;
    case AppLanguage::english:
        return en;
    default:
        return zh;
    }
}
