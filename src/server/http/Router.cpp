/*
 * Holds the server's one table of routes: method, path, whether the path must match whole or as a
 * prefix, and the endpoint that serves it. open() and account() wrap a handler and set whether it
 * acts for the token's account. serverRoutes() gives out the table, and allowedMethods() derives
 * its list from that same table, so a new route needs an entry in one place only.
 */
#include "server/http/Router.h"

#include "cloud/wire/WirePaths.h"
#include "server/http/ApiHandler.h"

namespace server {

namespace {

namespace Paths = cloud::wire::WirePaths;
using cloud::wire::PathMatch;

constexpr QLatin1String get { "GET" };
constexpr QLatin1String post { "POST" };
constexpr QLatin1String put { "PUT" };
// Not named after its method, because `delete` is a C++ keyword.
constexpr QLatin1String remove { "DELETE" };

Endpoint open(Endpoint::Handler handler)
{
    return Endpoint { handler, false };
}

Endpoint account(Endpoint::Handler handler)
{
    return Endpoint { handler, true };
}

} // namespace

const Router& serverRoutes()
{
    // Built on the first call, which C++ makes thread-safe for a local static, and constant from
    // then on, so threads can share the reference. The listen route has an Endpoint without a
    // handler: test for null before calling through it.
    static const Router router({
        { post, Paths::signUp, PathMatch::whole, open(&ApiHandler::signUp) },
        { post, Paths::signIn, PathMatch::whole, open(&ApiHandler::signIn) },
        { post, Paths::signOut, PathMatch::whole, open(&ApiHandler::signOut) },
        { post, Paths::passwordReset, PathMatch::whole, open(&ApiHandler::requestPasswordReset) },
        { get, Paths::session, PathMatch::whole, open(&ApiHandler::currentSession) },
        { get, Paths::resetPage, PathMatch::whole, open(&ApiHandler::resetPage) },
        { post, Paths::resetPage, PathMatch::whole, open(&ApiHandler::resetPage) },
        { get, Paths::verifyPage, PathMatch::whole, open(&ApiHandler::verifyPage) },
        { post, Paths::verifyPage, PathMatch::whole, open(&ApiHandler::verifyPage) },
        { post, Paths::documentsGet, PathMatch::whole, account(&ApiHandler::getDocument) },
        { post, Paths::documentsQuery, PathMatch::whole, account(&ApiHandler::queryDocuments) },
        { post, Paths::documentsWrite, PathMatch::whole, account(&ApiHandler::writeDocuments) },
        { post, Paths::functionsCall, PathMatch::whole, account(&ApiHandler::callFunction) },
        { post, Paths::filesUrl, PathMatch::whole, account(&ApiHandler::findFileUrl) },
        { put, Paths::filePrefix, PathMatch::prefix, account(&ApiHandler::putFile) },
        { get, Paths::filePrefix, PathMatch::prefix, account(&ApiHandler::getFile) },
        { remove, Paths::filePrefix, PathMatch::prefix, account(&ApiHandler::deleteFile) },
        { get, Paths::listen, PathMatch::whole, Endpoint {} },
    });
    return router;
}

QString allowedMethods(const QString& path)
{
    QStringList methods;
    for (const Route& route : serverRoutes().routes()) {
        const QString method = route.method;
        // Several routes share a method, so each method is added once. A path below filePrefix
        // gives "DELETE, GET, PUT" after sorting.
        if (!methods.contains(method) && serverRoutes().find(method, path))
            methods.append(method);
    }
    methods.sort(); // the same order however the table is laid out
    return methods.join(QLatin1String(", "));
}

} // namespace server
