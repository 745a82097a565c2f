/*
 * Runs a server for a test and wraps the HTTP calls made to it: TestServer builds the stores
 * first, then the server on top of them, and post() reaches it through its port like an outside
 * client. The free functions build the JSON body of a batch of writes.
 */
#pragma once

#include "server/http/QuiblyServer.h"
#include "server/http/ServerStores.h"
#include "support/ServerTestClient.h"

#include <QJsonArray>

#include <memory>

// A quibly-server instance inside the test process, on a free loopback port, over a private
// in-memory SQLite store, with fast password hashing.
namespace ServerTestSupport {

// High enough that a test's quick run of requests is not turned away; a test about the limits
// passes its own.
inline server::ServerLimits roomyLimits()
{
    server::ServerLimits limits;
    limits.requestsPerSecond = 10000;
    limits.requestBurst = 10000;
    return limits;
}

class TestServer {
public:
    explicit TestServer(server::ServerLimits limits = roomyLimits())
    {
        server::ServerSettings settings;
        settings.storage = server::ServerSettings::Storage::sqlite;
        settings.sqlitePath = QStringLiteral(":memory:");
        settings.passwordCost = cloud::local::PasswordHasher::Cost::minimal;
        settings.limits = limits;
        m_stores = std::make_unique<server::ServerStores>(settings);
        server::QuiblyServer::Options options;
        options.limits = limits;
        // The lane count and the lane factory come from the same stores, so the two agree.
        options.backendLanes = m_stores->lanes();
        m_server = std::make_unique<server::QuiblyServer>(options, m_stores->laneFactory());
    }

    quint16 port() const { return m_server->port(); }

    ServerTestClient::Reply post(const QString& target, const QJsonObject& body, const QString& token = {}) const
    {
        return ServerTestClient::post(port(), target, body, token);
    }

    // Signs up and returns the session token.
    QString signUp(const QString& email) const
    {
        const auto reply = post(QStringLiteral("/v1/auth/sign-up"),
                                {{QStringLiteral("email"), email}, {QStringLiteral("password"), QStringLiteral("secret1")}});
        // A reply without a token gives an empty string and no error here.
        return reply.json().value(QStringLiteral("token")).toString();
    }

private:
    // Declared before the server so that it is destroyed after it: the server works on lanes made
    // by these stores.
    std::unique_ptr<server::ServerStores> m_stores;
    std::unique_ptr<server::QuiblyServer> m_server;
};

inline QJsonObject setWrite(const QString& collection, const QString& id, const QJsonObject& data)
{
    return {{QStringLiteral("kind"), QStringLiteral("set")},
            {QStringLiteral("collection"), collection},
            {QStringLiteral("id"), id},
            {QStringLiteral("data"), data}};
}

// Takes the objects made by setWrite(), for example batch({ setWrite(...) }).
inline QJsonObject batch(const QJsonArray& writes)
{
    return {{QStringLiteral("writes"), writes}};
}

} // namespace ServerTestSupport
