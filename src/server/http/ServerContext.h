#pragma once

#include "server/http/ApiHandler.h"
#include "server/http/BackendPool.h"
#include "server/http/ChangeNotifier.h"
#include "server/http/ClientCounter.h"
#include "server/http/ListenerRegistry.h"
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
    // The open listener connections, told to go away when the instance drains.
    ListenerRegistry listeners {};
    // Set when the instance drains: answers close their connections, new listeners are refused.
    std::atomic<bool> draining = false;
    // Requests whose first bytes are in and whose answer is not yet written.
    std::atomic<int> requestsInFlight = 0;
    // Each client's requests on the lanes at once (health probes and listeners are not counted).
    std::shared_ptr<RequestAdmission> admission = nullptr;

    bool isReady() const
    {
        if (draining)
            return false;
        const PgChangeFeed* current = feed;
        return !needsFeed || (current && current->isListening() && !current->missesOtherInstances());
    }
};

} // namespace server
