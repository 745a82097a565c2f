#pragma once

#include "common/QuiblyError.h"

// A precondition of the user service that failed; the description is the text screens show.
class UserServiceError final : public QuiblyError {
public:
    enum class Kind { noUserData, updateFailed };

    explicit UserServiceError(Kind kind);

    Kind kind() const { return m_kind; }
    bool operator==(const UserServiceError& other) const { return m_kind == other.m_kind; }

    static QString description(Kind kind);

private:
    Kind m_kind;
};
