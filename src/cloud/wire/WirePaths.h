#pragma once

#include <QString>

// The paths of the Quibly server's endpoints (docs/server-protocol.md), as sent: the server's
// routes, its error mapping, the app's remote client and the test fake all read them here, so
// the two sides cannot drift apart one literal at a time.
namespace cloud::wire::WirePaths {

inline constexpr QLatin1String signUp { "/v1/auth/sign-up" };
inline constexpr QLatin1String signIn { "/v1/auth/sign-in" };
inline constexpr QLatin1String signOut { "/v1/auth/sign-out" };
inline constexpr QLatin1String passwordReset { "/v1/auth/password-reset" };
inline constexpr QLatin1String session { "/v1/auth/session" };

inline constexpr QLatin1String documentsGet { "/v1/documents/get" };
inline constexpr QLatin1String documentsQuery { "/v1/documents/query" };
inline constexpr QLatin1String documentsWrite { "/v1/documents/write" };

inline constexpr QLatin1String functionsCall { "/v1/functions/call" };

// Answers the address of a stored file.
inline constexpr QLatin1String filesUrl { "/v1/files/url" };
// A file's address: this, then the store path with each segment percent-encoded. The path
// that filesUrl names is that endpoint, never a file.
inline constexpr QLatin1String filePrefix { "/v1/files/" };

// The listener WebSocket.
inline constexpr QLatin1String listen { "/v1/listen" };

// The HTML page of the password reset link (outside /v1: people open it in a browser).
inline constexpr QLatin1String resetPage { "/reset" };
// The HTML page of the e-mail verification link (outside /v1 too).
inline constexpr QLatin1String verifyPage { "/verify" };
// For load balancers and orchestrators: the process serves requests; this instance can reach its
// database and hears its changes.
inline constexpr QLatin1String health { "/healthz" };
inline constexpr QLatin1String readiness { "/readyz" };

// What the paths of a group start with: a failure of the transport itself takes the group's
// error domain (auth, files -> storage, functions; anything else database).
inline constexpr QLatin1String authGroup { "/v1/auth/" };
inline constexpr QLatin1String filesGroup { "/v1/files" };
inline constexpr QLatin1String functionsGroup { "/v1/functions" };

} // namespace cloud::wire::WirePaths
