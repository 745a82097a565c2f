#pragma once

#include "common/QuiblyError.h"

#include <cstddef>
#include <functional>

// A team operation refused before it changed anything. The description is the text the team
// screens show, Japanese in every interface language.
class TeamError final : public QuiblyError {
public:
    enum class Case {
        notAuthenticated,
        noTeam,
        notAdmin,
        notPrimaryAdmin,
        lastAdmin,
        lastAdminCannotDemote,
        notAnAdmin,
        cannotRemoveSelf,
        invalidTeamName,
        alreadyInTeam,
    };

    static const QString domain;

    explicit TeamError(Case value);

    Case value() const { return m_case; }
    QString errorDescription() const { return localizedDescription(); }
    static QString description(Case value);

    bool operator==(const TeamError& other) const { return m_case == other.m_case; }

private:
    Case m_case;
};

template <> struct std::hash<TeamError> {
    std::size_t operator()(const TeamError& error) const noexcept
    {
        return std::hash<int>()(static_cast<int>(error.value()));
    }
};
