/*
 * Declares the sounds that can end a reply, ties each to a raw name and offers its texts; the enum
 * order, the raw table and the table of texts must change together.
 */
#pragma once

#include "common/RawEnum.h"

// The sound that ends a reply. The raw value is the stored sound name.
enum class CompletionSound {
    // The values count up from 0 and serve as row indexes for the texts, so inserting or moving an
    // enumerator means moving its row too.
    glass,
    ping,
    pop,
    purr,
    tink,
    blow,
    bottle,
    frog,
    funk,
    hero,
    morse,
    submarine,
    sosumi,
    basso
};

template <> struct RawValues<CompletionSound> {
    static constexpr std::array<std::pair<CompletionSound, std::string_view>, 14> table { {
        { CompletionSound::glass, "Glass" },
        { CompletionSound::ping, "Ping" },
        { CompletionSound::pop, "Pop" },
        { CompletionSound::purr, "Purr" },
        { CompletionSound::tink, "Tink" },
        { CompletionSound::blow, "Blow" },
        { CompletionSound::bottle, "Bottle" },
        { CompletionSound::frog, "Frog" },
        { CompletionSound::funk, "Funk" },
        { CompletionSound::hero, "Hero" },
        { CompletionSound::morse, "Morse" },
        { CompletionSound::submarine, "Submarine" },
        { CompletionSound::sosumi, "Sosumi" },
        { CompletionSound::basso, "Basso" },
    } };
};

// Same texts in every interface language.
QString displayName(CompletionSound sound);
QString description(CompletionSound sound);
