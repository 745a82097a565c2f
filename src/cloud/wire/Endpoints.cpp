/*
 * Keeps the server's routes in one compile-time table and hands it out by reference. Each row
 * joins an id with a method, a path, the way the path is matched and two flags, and a
 * static_assert makes sure that an id's number is also its index.
 */
#include "cloud/wire/Endpoints.h"

#include "cloud/wire/WirePaths.h"

namespace cloud::wire {

namespace {

namespace Paths = WirePaths;

// RouteTable compares these with case, so a request for "get" finds no row.
constexpr QLatin1String get { "GET" };
constexpr QLatin1String post { "POST" };
constexpr QLatin1String put { "PUT" };
constexpr QLatin1String remove { "DELETE" };

// Words for the flags at the end of a row: open and session fill needsSession, page fills
// browserPage, which stays false where a row leaves it out.
constexpr bool open = false;
constexpr bool session = true;
constexpr bool page = true;

// In the order of EndpointId: endpoints()[int(id)] is the row of `id`.
constexpr std::array<Endpoint, endpointCount> table { {
    { EndpointId::signUp, post, Paths::signUp, PathMatch::whole, open },
    { EndpointId::signIn, post, Paths::signIn, PathMatch::whole, open },
    { EndpointId::signOut, post, Paths::signOut, PathMatch::whole, open },
    { EndpointId::passwordReset, post, Paths::passwordReset, PathMatch::whole, open },
    { EndpointId::session, get, Paths::session, PathMatch::whole, session },
    { EndpointId::showResetPage, get, Paths::resetPage, PathMatch::whole, open, page },
    { EndpointId::submitResetPage, post, Paths::resetPage, PathMatch::whole, open, page },
    { EndpointId::showVerifyPage, get, Paths::verifyPage, PathMatch::whole, open, page },
    { EndpointId::submitVerifyPage, post, Paths::verifyPage, PathMatch::whole, open, page },
    { EndpointId::getDocument, post, Paths::documentsGet, PathMatch::whole, session },
    { EndpointId::queryDocuments, post, Paths::documentsQuery, PathMatch::whole, session },
    { EndpointId::writeDocuments, post, Paths::documentsWrite, PathMatch::whole, session },
    { EndpointId::callFunction, post, Paths::functionsCall, PathMatch::whole, session },
    { EndpointId::fileUrl, post, Paths::filesUrl, PathMatch::whole, session },
    { EndpointId::putFile, put, Paths::filePrefix, PathMatch::prefix, session },
    { EndpointId::getFile, get, Paths::filePrefix, PathMatch::prefix, session },
    { EndpointId::deleteFile, remove, Paths::filePrefix, PathMatch::prefix, session },
    { EndpointId::listen, get, Paths::listen, PathMatch::whole, session },
} };

// Swapping the first two rows would put id 1 at index 0 and stop the build. A row forgotten at the
// end is found too: the array fills the gap with zeroes, and id 0 does not match a later index.
constexpr bool inIdOrder()
{
    for (int i = 0; i < endpointCount; ++i) {
        if (int(table[std::size_t(i)].id) != i)
            return false;
    }
    return true;
}
static_assert(inIdOrder(), "the endpoint rows follow the order of EndpointId");

} // namespace

// The table is static, so pointers to its rows, such as those RouteTable::find returns, stay
// valid.
const std::array<Endpoint, endpointCount>& endpoints()
{
    return table;
}

} // namespace cloud::wire
