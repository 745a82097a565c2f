#pragma once

#include <chrono>
#include <cstddef>

namespace server {

// What one client may ask of the server. Each limit protects the shared instances from one
// client (or one attacker) using more than its share; the failures are documented in
// docs/server-protocol.md.
struct ServerLimits {
    std::size_t maxBodyBytes = 1024 * 1024;
    std::size_t maxFileBytes = 1024 * 1024;
    // The stored size of one document after a write.
    std::size_t maxDocumentBytes = 1024 * 1024;
    int maxBatchWrites = 500;
    // Token bucket per live session token (per address without one, or with a token that is
    // not a live session).
    double requestsPerSecond = 20;
    double requestBurst = 100;
    // Sign-ins and sign-ups per client address, whichever the accounts: guessing from one
    // place stays slow (the lock-out per account is AccountManager's).
    int signInsPerMinute = 10;
    // Password reset requests per client address, and reset mails one account gets, an hour.
    int resetRequestsPerHour = 10;
    int resetsPerAccountPerHour = 3;
    // Password hashes (argon2, 64 MiB each at the interactive cost) computed at once, and how
    // many more may wait for a slot; beyond that a sign-in, sign-up or reset is answered 429.
    int hashSlots = 4;
    int hashQueue = 32;
    int maxSocketsPerClient = 8;
    int maxSubscriptionsPerSocket = 200;
    // A keep-alive connection or WebSocket with nothing arriving for this long is closed.
    std::chrono::seconds idleTimeout { 60 };
};

} // namespace server
