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
    // The stored size of all documents one batch writes, added up.
    std::size_t maxBatchBytes = 16 * 1024 * 1024;
    // How long a write transaction waits for a row lock, and runs one statement; a batch as a
    // whole gets the statement time too. A batch that waits on another's locks gives up soon.
    std::chrono::milliseconds lockTimeout { 2000 };
    std::chrono::milliseconds statementTimeout { 10000 };
    // Token bucket per session token (or per address without one).
    double requestsPerSecond = 20;
    double requestBurst = 100;
    int maxSocketsPerClient = 8;
    int maxSubscriptionsPerSocket = 200;
    // A keep-alive connection or WebSocket with nothing arriving for this long is closed.
    std::chrono::seconds idleTimeout { 60 };
};

} // namespace server
