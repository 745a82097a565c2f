// The server's route table: every endpoint of docs/server-protocol.md reaches its handler, what
// no route serves is left to ApiHandler's refusal, and the client tests' fake serves the same
// routes. The paths are written out here, not taken from WirePaths, so a wrong constant fails.
#include "server/http/Router.h"
#include "server/http/ApiHandler.h"
#include "support/fakes/QuiblyServerFake.h"

#include <gtest/gtest.h>

#include <set>
#include <tuple>

using server::ApiHandler;
using server::Endpoint;

namespace {

using RouteKey = std::tuple<QString, QString, cloud::wire::PathMatch>;

template <typename Target> std::set<RouteKey> keysOf(const cloud::wire::RouteTable<Target>& table)
{
    std::set<RouteKey> keys;
    for (const auto& route : table.routes())
        keys.insert({ route.method, route.path, route.match });
    return keys;
}

} // namespace

TEST(RouterTest, everyDocumentedEndpointReachesItsHandler)
{
    struct Case {
        const char* method;
        const char* path;
        Endpoint::Handler handler;
        bool forAccount;
    };
    const Case cases[] = {
        { "POST", "/v1/auth/sign-up", &ApiHandler::signUp, false },
        { "POST", "/v1/auth/sign-in", &ApiHandler::signIn, false },
        { "POST", "/v1/auth/sign-out", &ApiHandler::signOut, false },
        { "POST", "/v1/auth/password-reset", &ApiHandler::requestPasswordReset, false },
        { "GET", "/v1/auth/session", &ApiHandler::currentSession, false },
        { "GET", "/reset", &ApiHandler::resetPage, false },
        { "POST", "/reset", &ApiHandler::resetPage, false },
        { "GET", "/verify", &ApiHandler::verifyPage, false },
        { "POST", "/verify", &ApiHandler::verifyPage, false },
        { "POST", "/v1/documents/get", &ApiHandler::getDocument, true },
        { "POST", "/v1/documents/query", &ApiHandler::queryDocuments, true },
        { "POST", "/v1/documents/write", &ApiHandler::writeDocuments, true },
        { "POST", "/v1/functions/call", &ApiHandler::callFunction, true },
        { "POST", "/v1/files/url", &ApiHandler::findFileUrl, true },
        { "PUT", "/v1/files/team_logos/T%201.jpg", &ApiHandler::putFile, true },
        { "GET", "/v1/files/team_logos/T%201.jpg", &ApiHandler::getFile, true },
        { "DELETE", "/v1/files/team_logos/T%201.jpg", &ApiHandler::deleteFile, true },
        // A file's handler refuses an empty store path itself.
        { "GET", "/v1/files/", &ApiHandler::getFile, true },
        { "GET", "/v1/listen", nullptr, false },
    };
    for (const Case& c : cases) {
        const server::Route* route
            = server::serverRoutes().find(QString::fromLatin1(c.method), QString::fromLatin1(c.path));
        ASSERT_NE(route, nullptr) << c.method << " " << c.path;
        EXPECT_TRUE(route->target.handler == c.handler) << c.method << " " << c.path;
        EXPECT_EQ(route->target.forAccount, c.forAccount) << c.method << " " << c.path;
    }
}

TEST(RouterTest, unknownPathsAndUnservedMethodsFindNoRoute)
{
    const std::pair<const char*, const char*> cases[] = {
        // The address-lookup endpoint is never a file named "url", whatever the method.
        { "GET", "/v1/files/url" },
        { "PUT", "/v1/files/url" },
        { "DELETE", "/v1/files/url" },
        { "POST", "/v1/files/team_logos/T.jpg" },
        { "GET", "/v1/files" },
        { "GET", "/v1/filesystem/T.jpg" },
        { "GET", "/v1/documents/get" },
        { "POST", "/v1/documents/nothing" },
        { "POST", "/v1/auth/session" },
        { "GET", "/v1/auth/sign-in" },
        { "POST", "/v1/auth/sign-in/more" },
        { "PUT", "/reset" },
        { "DELETE", "/verify" },
        { "POST", "/v1/listen" },
        { "GET", "/v1/listen/more" },
        { "get", "/v1/auth/session" },
        { "GET", "/" },
    };
    for (const auto& [method, path] : cases) {
        EXPECT_EQ(server::serverRoutes().find(QString::fromLatin1(method), QString::fromLatin1(path)), nullptr)
            << method << " " << path;
    }
}

// Nor the verification page: the fake sends no mail.
TEST(RouterTest, theFakeServesTheServersRoutesButTheResetPage)
{
    std::set<RouteKey> server = keysOf(server::serverRoutes());
    std::erase_if(server, [](const RouteKey& key) {
        return std::get<1>(key) == QLatin1String("/reset") || std::get<1>(key) == QLatin1String("/verify");
    });
    EXPECT_EQ(keysOf(QuiblyServerFake::routes()), server);
}
