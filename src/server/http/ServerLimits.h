#pragma once

#include "cloud/ImageType.h"

#include <QtGlobal>

#include <chrono>
#include <cstddef>

namespace server {

// What one client may ask of the server. Each limit protects the shared instances from one
// client (or one attacker) using more than its share; the failures are documented in
// docs/server-protocol.md.
struct ServerLimits {
    std::size_t maxBodyBytes = 1024 * 1024;
    // By default what PgFileStore takes at most: a larger setting lets bigger uploads through to the
    // developer store (--sqlite) only.
    std::size_t maxFileBytes = cloud::ImageType::maxUploadBytes;
    // The stored size of one document after a write.
    std::size_t maxDocumentBytes = 1024 * 1024;
    int maxBatchWrites = 500;
    // The stored size of all documents one batch writes, added up.
    std::size_t maxBatchBytes = 16 * 1024 * 1024;
    // What one document may hold after a write: fields and array elements at every depth, and
    // maps and arrays nested. What a write costs grows with these more than with its bytes.
    qint64 maxDocumentFields = 20000;
    int maxDocumentDepth = 16;
    // How long a write transaction waits for a row lock, and runs one statement; a batch as a
    // whole gets the statement time too. A batch that waits on another's locks gives up soon.
    std::chrono::milliseconds lockTimeout { 2000 };
    std::chrono::milliseconds statementTimeout { 10000 };
    // How long an instance trusts a session it checked without asking the database again (the
    // change feed tells it at once when a session ends).
    std::chrono::milliseconds sessionCacheLifetime { 3000 };
    // Token bucket per live session token (per address without one, or with a token that is
    // not a live session).
    double requestsPerSecond = 20;
    double requestBurst = 100;
    // Sign-ins and sign-ups per client address, whichever the accounts: guessing from one
    // place stays slow (the lock-out per account is AccountManager's).
    int signInsPerMinute = 10;
    // New accounts per client address a day: each sign-up may mail its address a confirmation,
    // which no mail limit holds back.
    int signUpsPerDay = 20;
    // Password reset requests per client address, and reset mails one account gets, an hour.
    int resetRequestsPerHour = 10;
    int resetsPerAccountPerHour = 3;
    // Password hashes (argon2, 64 MiB each at the interactive cost) computed at once, and how
    // many more may wait for a slot; beyond that a sign-in, sign-up or reset is answered 429.
    int hashSlots = 4;
    int hashQueue = 32;
    // "feedbacks" documents one account may create in 24 hours, and the stored bytes all its
    // feedbacks may hold (the --sqlite developer store counts a day's in memory: a restart
    // forgets them).
    int feedbacksPerAccountPerDay = 50;
    std::size_t maxAccountBytes = 16 * 1024 * 1024;
    // Sessions (sign-ins) one account keeps at once; a new one ends the oldest beyond this.
    int maxSessionsPerAccount = 10;
    // Requests of one account (over all its sessions; of one address without a session) on the
    // lanes at once, so that one account waiting on the database cannot hold every lane; 0: a
    // quarter of the lanes, at least one. Its requests beyond that wait their turn, up to
    // `requestQueuePerAccount` of them; beyond that they are answered 429.
    int maxRequestsInFlightPerAccount = 0;
    int requestQueuePerAccount = 32;
    // Listener WebSockets of one account, whichever sign-ins they use (per address without one).
    int maxSocketsPerClient = 8;
    int maxSubscriptionsPerSocket = 200;
    // Subscriptions of one account over all its listener connections: each one is read again on
    // the shared lanes after every change it covers.
    int maxSubscriptionsPerAccount = 200;
    // Open connections (HTTP and WebSocket) of the whole instance; held below what the open-file
    // limit leaves once the database connections are counted (QuiblyServer).
    int maxConnections = 10000;
    // Open connections from one address, so one client cannot take them all. Not applied behind
    // a proxy, where every connection comes from the proxy's address.
    int maxConnectionsPerAddress = 200;
    // A request's header must be complete this long after it starts (or after a new connection
    // opens), and its body this long after the header: a client that trickles bytes holds a
    // connection and a buffer for no longer than that.
    std::chrono::milliseconds headerTimeout { std::chrono::seconds(10) };
    std::chrono::milliseconds bodyTimeout { std::chrono::seconds(60) };
    // A keep-alive connection or WebSocket with nothing arriving for this long is closed.
    std::chrono::seconds idleTimeout { 60 };
};

} // namespace server
