#pragma once

#include "cloud/remote/SessionTokenStore.h"

#include <QUrl>

#include <chrono>
#include <memory>
#include <vector>

namespace cloud::remote {

// How the app reaches a Quibly server.
struct RemoteOptions {
    // The server's base address (https, or http on a loopback host); paths go under it.
    QUrl serverUrl;
    // Keeps the session across runs; null: the session lasts as long as the process.
    std::shared_ptr<SessionTokenStore> sessionStore;
    // A request without an answer for this long fails (unavailable / network error).
    std::chrono::milliseconds requestTimeout { 30000 };
    // The listener connection is opened again after a drop: first after the initial delay,
    // then after twice the previous delay, never more than the maximum.
    std::chrono::milliseconds reconnectInitialDelay { 500 };
    std::chrono::milliseconds reconnectMaximumDelay { 30000 };
    // A write or function call whose answer is lost is sent again (with its idempotency key, so
    // the server does it once) after each of these pauses in turn: three tries in all.
    std::vector<std::chrono::milliseconds> lostAnswerRetryDelays { std::chrono::milliseconds(200),
        std::chrono::milliseconds(1000) };
};

} // namespace cloud::remote
