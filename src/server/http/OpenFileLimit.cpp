/*
 * Raises the soft descriptor limit and derives the connection limit from it, so the raise only
 * counts if it runs first.
 */
#include "server/http/OpenFileLimit.h"

#include <sys/resource.h>

#include <algorithm>

namespace server {

void raiseOpenFileLimit()
{
    rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

int connectionLimit(int wanted, int reserved)
{
    rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::max(wanted, 1);
    const auto available = static_cast<long long>(limit.rlim_cur) - reserved;
    // With a soft limit of 1024, 100 reserved and 5000 wanted, this gives 924.
    return int(std::clamp<long long>(available, 1, std::max(wanted, 1)));
}

} // namespace server
