#pragma once

#include <QString>

#include <optional>

namespace cloud::local {

// Who performs an operation: the signed-in account, or nobody.
struct Actor {
    std::optional<QString> uid;
    bool isSignedIn() const { return uid.has_value(); }
};

} // namespace cloud::local
