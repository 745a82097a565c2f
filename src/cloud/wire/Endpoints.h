#pragma once

#include <QString>

#include <array>

// Every endpoint of the Quibly server (docs/server-protocol.md) once: how it is asked for and
// whether it acts for the account of the bearer token. The server and the test fake route through
// this list and map each id to a handler of their own, so a new endpoint is one row here plus
// one handler on each side.
namespace cloud::wire {

// How an endpoint's path meets a request's: the whole path, or its beginning (a file's address).
enum class PathMatch { whole, prefix };

enum class EndpointId {
    signUp,
    signIn,
    signOut,
    passwordReset,
    session,
    showResetPage,
    submitResetPage,
    showVerifyPage,
    submitVerifyPage,
    getDocument,
    queryDocuments,
    writeDocuments,
    callFunction,
    fileUrl,
    putFile,
    getFile,
    deleteFile,
    listen,
};

struct Endpoint {
    EndpointId id;
    QLatin1String method;
    QLatin1String path;
    PathMatch match;
    // The handler acts for the account of the bearer token (nobody without one), so a dead token
    // hears 401 before the handler runs. Off: the handler reads the token itself, if at all.
    bool needsSession;
    // A page people open in a browser (a mailed link), not a JSON endpoint of the app.
    bool browserPage = false;
};

inline constexpr int endpointCount = int(EndpointId::listen) + 1;

const std::array<Endpoint, endpointCount>& endpoints();

} // namespace cloud::wire
