#pragma once

#include "common/RawEnum.h"

// The role of a member in a team, stored by its raw value.
enum class TeamRole { admin, member };

template <> struct RawValues<TeamRole> {
    static constexpr std::array<std::pair<TeamRole, std::string_view>, 2> table { {
        { TeamRole::admin, "admin" },
        { TeamRole::member, "member" },
    } };
};

// The role's name in invitation mails and log lines. Japanese whatever the interface
// language is: the invitee's mail and the log are not localized.
inline QString japaneseRoleLabel(TeamRole role)
{
    return role == TeamRole::admin ? QStringLiteral("管理者") : QStringLiteral("メンバー");
}
