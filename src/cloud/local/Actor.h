#pragma once

#include <QString>

#include <optional>

namespace cloud::local {

// Who performs an operation: the signed-in account (its uid and the e-mail address of the
// account, never one taken from a document), nobody, or the backend's own trusted code.
struct Actor {
    std::optional<QString> uid;
    std::optional<QString> email;
    // The backend itself (maintenance, workers): no access rule applies. Never set from a request.
    bool trusted = false;
    // The account has shown that it owns its address (the server's mailed link). Without it the
    // address is only what was typed at sign-up, and an invitation to it must not be accepted.
    // The embedded backend has no mail: its accounts count as verified.
    bool emailVerified = false;

    bool isSignedIn() const { return uid.has_value(); }
    static Actor backend() { return Actor { std::nullopt, std::nullopt, true }; }
};

} // namespace cloud::local
