#pragma once

#include "common/RawEnum.h"

// The interface language. Texts pick Japanese for `japanese`, English for `english`
// and Chinese for anything else.
enum class AppLanguage { japanese, english, chinese };

template <>
struct RawValues<AppLanguage> {
    static constexpr std::array<std::pair<AppLanguage, std::string_view>, 3> table{{
        {AppLanguage::japanese, "日本語"},
        {AppLanguage::english, "English"},
        {AppLanguage::chinese, "中文"},
    }};
};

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
