#pragma once

#include "server/http/ApiHandler.h"
#include "server/http/BackendPool.h"
#include "server/http/ChangeNotifier.h"
#include "server/http/ClientCounter.h"
#include "server/http/RateLimiter.h"
#include "server/http/RequestAdmission.h"
#include "server/http/ServerLimits.h"
#include "server/store/PgChangeFeed.h"

#include <QString>

#include <atomic>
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
    // This instance in the request log: host name and port.
    QString instance;
    // The instance can serve when its change feed listens (PostgreSQL); without one it always can.
    bool needsFeed = false;
    std::atomic<const PgChangeFeed*> feed = nullptr;
    // Each client's requests on the lanes at once (health probes and listeners are not counted).
    std::shared_ptr<RequestAdmission> admission = nullptr;

    bool isReady() const
    {
        const PgChangeFeed* current = feed;
        return !needsFeed || (current && current->isListening());
    }
};

} // namespace server
