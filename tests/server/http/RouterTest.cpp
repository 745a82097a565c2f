// The endpoint list: every endpoint of docs/server-protocol.md is found for its method and path,
// what none serves is left to ApiHandler's refusal, and the client tests' fake serves the same
// endpoints. The paths are written out here, not taken from WirePaths, so a wrong constant fails.
#include "cloud/wire/RouteTable.h"
#include "support/fakes/QuiblyServerFake.h"

#include <gtest/gtest.h>

using cloud::wire::EndpointId;
using cloud::wire::RouteTable;

TEST(RouterTest, everyDocumentedEndpointIsFound)
{
    struct Case {
        const char* method;
        const char* path;
        EndpointId id;
        bool needsSession;
    };
    const Case cases[] = {
        { "POST", "/v1/auth/sign-up", EndpointId::signUp, false },
        { "POST", "/v1/auth/sign-in", EndpointId::signIn, false },
        { "POST", "/v1/auth/sign-out", EndpointId::signOut, false },
        { "POST", "/v1/auth/password-reset", EndpointId::passwordReset, false },
        { "GET", "/v1/auth/session", EndpointId::session, true },
        { "GET", "/reset", EndpointId::showResetPage, false },
        { "POST", "/reset", EndpointId::submitResetPage, false },
        { "GET", "/verify", EndpointId::showVerifyPage, false },
        { "POST", "/verify", EndpointId::submitVerifyPage, false },
        { "POST", "/v1/documents/get", EndpointId::getDocument, true },
        { "POST", "/v1/documents/query", EndpointId::queryDocuments, true },
        { "POST", "/v1/documents/write", EndpointId::writeDocuments, true },
        { "POST", "/v1/functions/call", EndpointId::callFunction, true },
        { "POST", "/v1/files/url", EndpointId::fileUrl, true },
        { "PUT", "/v1/files/team_logos/T%201.jpg", EndpointId::putFile, true },
        { "GET", "/v1/files/team_logos/T%201.jpg", EndpointId::getFile, true },
        { "DELETE", "/v1/files/team_logos/T%201.jpg", EndpointId::deleteFile, true },
        // A file's handler refuses an empty store path itself.
        { "GET", "/v1/files/", EndpointId::getFile, true },
        { "GET", "/v1/listen", EndpointId::listen, true },
    };
    for (const Case& c : cases) {
        const cloud::wire::Endpoint* endpoint
            = RouteTable::find(QString::fromLatin1(c.method), QString::fromLatin1(c.path));
        ASSERT_NE(endpoint, nullptr) << c.method << " " << c.path;
        EXPECT_EQ(endpoint->id, c.id) << c.method << " " << c.path;
        EXPECT_EQ(endpoint->needsSession, c.needsSession) << c.method << " " << c.path;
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
        EXPECT_EQ(RouteTable::find(QString::fromLatin1(method), QString::fromLatin1(path)), nullptr)
            << method << " " << path;
    }
}

TEST(RouterTest, allowedMethodsNameWhatThePathServes)
{
    const std::pair<const char*, const char*> cases[] = {
        { "/v1/files/team_logos/T.jpg", "DELETE, GET, PUT" },
        { "/v1/files/url", "POST" },
        { "/reset", "GET, POST" },
        { "/v1/listen", "GET" },
        { "/v1/filesystem/T.jpg", "" },
    };
    for (const auto& [path, allowed] : cases)
        EXPECT_EQ(RouteTable::allowedMethods(QString::fromLatin1(path)), QString::fromLatin1(allowed)) << path;
}

// Nor the verification page: the fake sends no mail.
TEST(RouterTest, theFakeServesTheServersEndpointsButTheLinkPages)
{
    for (const cloud::wire::Endpoint& endpoint : cloud::wire::endpoints()) {
        const bool page = endpoint.path == QLatin1String("/reset") || endpoint.path == QLatin1String("/verify");
        EXPECT_EQ(QuiblyServerFake::serves(endpoint.id), !page)
            << endpoint.method.data() << " " << endpoint.path.data();
    }
}
