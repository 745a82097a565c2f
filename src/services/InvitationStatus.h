#pragma once

#include "common/RawEnum.h"

// Where an invitation stands. `expired` is only ever read: an invitation past its expiry
// stays "pending" in the database and is filtered out by the invitee's listener.
enum class InvitationStatus { pending, accepted, declined, expired };

template <> struct RawValues<InvitationStatus> {
    static constexpr std::array<std::pair<InvitationStatus, std::string_view>, 4> table { {
        { InvitationStatus::pending, "pending" },
        { InvitationStatus::accepted, "accepted" },
        { InvitationStatus::declined, "declined" },
        { InvitationStatus::expired, "expired" },
    } };
};
