#pragma once

#include "server/http/ApiHandler.h"
#include "server/http/BackendPool.h"
#include "server/http/ChangeNotifier.h"
#include "server/http/ClientCounter.h"
#include "server/http/RateLimiter.h"
#include "server/http/ServerLimits.h"

#include <memory>
#include <string>

namespace server {

// What every connection of one server instance shares.
struct ServerContext {
    ServerLimits limits;
    // Behind a reverse proxy every connection comes from the proxy: the client's address is
    // the last entry of X-Forwarded-For.
    bool behindProxy = false;
    BackendPool& pool;
    const ApiHandler& handler;
    ChangeNotifier& notifier;
    RateLimiter& rateLimiter;
    // Listener WebSockets and their subscriptions, per account (per address for nobody).
    std::shared_ptr<ClientCounter> sockets;
    std::shared_ptr<ClientCounter> subscriptions;
};

} // namespace server
