#pragma once

#include <QString>

#include <chrono>
#include <functional>

namespace server {

// A deployment often starts the database and the server together: at start the server tries the
// database again with growing pauses until it answers or the budget is spent, saying so in its log
// each time. Only "cannot be reached" is worth waiting for; any other failure ends the start at once.
struct DatabaseWait {
    using Pause = std::chrono::milliseconds;

    // The sum of the pauses; zero tries once.
    Pause budget { std::chrono::seconds(60) };
    Pause firstPause { 250 };
    Pause longestPause { std::chrono::seconds(5) };
    std::function<void(Pause)> sleep;
    std::function<void(const QString&)> log;

    // Runs `attempt` until it returns without throwing CloudError(unavailable) or the budget is
    // spent; the last failure leaves to the caller.
    void run(const std::function<void()>& attempt) const;
};

} // namespace server
