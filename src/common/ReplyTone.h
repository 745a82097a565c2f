#pragma once

#include "common/RawEnum.h"

// The tone of a reply. `askEachTime` is not a tone but the instruction to ask for one.
enum class ReplyTone { polite, casual, business, friendly, matchSelected, askEachTime };

template <> struct RawValues<ReplyTone> {
    static constexpr std::array<std::pair<ReplyTone, std::string_view>, 6> table { {
        { ReplyTone::polite, "polite" },
        { ReplyTone::casual, "casual" },
        { ReplyTone::business, "business" },
        { ReplyTone::friendly, "friendly" },
        { ReplyTone::matchSelected, "matchSelected" },
        { ReplyTone::askEachTime, "askEachTime" },
    } };
};
