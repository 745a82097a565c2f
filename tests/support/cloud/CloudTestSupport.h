#pragma once

#include "cloud/CloudServices.h"
#include "cloud/local/LocalBackend.h"
#include "support/TestUtils.h"
#include "support/fakes/QuiblyServerFake.h"
#include "support/server/ServerTestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace CloudTestSupport {

// Records what a listener hears, and whether it was called inside its registration.
template <typename Snapshot> struct Recorder {
    QList<Snapshot> snapshots;
    QList<cloud::CloudError> errors;
    bool registering = false;
    bool calledWhileRegistering = false;

    auto callback()
    {
        return [this](const std::optional<Snapshot>& snapshot, const std::optional<cloud::CloudError>& error) {
            calledWhileRegistering |= registering;
            if (snapshot)
                snapshots.append(*snapshot);
            if (error)
                errors.append(*error);
        };
    }
};

// Runs the task and returns the CloudError it failed with (a failed expectation when it did not).
template <typename T> std::optional<cloud::CloudError> failureOf(QCoro::Task<T>&& task)
{
    try {
        TestUtils::await(std::move(task));
    } catch (const cloud::CloudError& error) {
        return error;
    }
    ADD_FAILURE() << "expected a CloudError";
    return std::nullopt;
}

template <typename T> int codeOf(QCoro::Task<T>&& task)
{
    const auto error = failureOf(std::move(task));
    return error ? error->code() : 0;
}

// One backend under test: a first client and, where the backend has a shared store, a second
// client on the same store (nullptr otherwise).
struct Backend {
    std::shared_ptr<cloud::CloudServices> first;
    std::shared_ptr<cloud::CloudServices> second;
    std::shared_ptr<QTemporaryDir> folder;
    // The server the clients talk to, when there is one.
    std::shared_ptr<void> server;
};

struct BackendFactory {
    const char* name;
    // Whether make() gives a second client on the same store.
    bool sharedStore;
    std::function<Backend()> make;
};

// The document model is tested on its own, on any collection and document: every signed-in
// account may do everything. The access rules have their own tests.
inline cloud::local::LocalOptions documentModelOptions()
{
    cloud::local::LocalOptions options = cloud::CloudServices::testOptions();
    options.accessMode = cloud::local::AccessRules::Mode::signedIn;
    return options;
}

inline cloud::local::LocalOptions clientOptions(const QString& slot)
{
    cloud::local::LocalOptions options = documentModelOptions();
    options.sessionSlot = slot;
    options.externalChangeRecheckMs = 5;
    return options;
}

// A client of a Quibly server at `url`, with quick reconnects for tests.
inline std::shared_ptr<cloud::CloudServices> remoteClient(
    const QUrl& url, std::shared_ptr<cloud::remote::SessionTokenStore> store = {})
{
    cloud::remote::RemoteOptions options;
    options.serverUrl = url;
    options.sessionStore = std::move(store);
    options.requestTimeout = std::chrono::milliseconds(10000);
    options.reconnectInitialDelay = std::chrono::milliseconds(50);
    options.reconnectMaximumDelay = std::chrono::milliseconds(400);
    return cloud::CloudServices::openRemote(options);
}

inline Backend fakeServerBackend()
{
    auto server = std::make_shared<QuiblyServerFake>();
    EXPECT_TRUE(server->start());
    return Backend { remoteClient(server->url()), remoteClient(server->url()), nullptr, server };
}

// quibly-server itself, in this process: on the test launcher's PostgreSQL database when there
// is one (emptied first), else on a private in-memory SQLite store.
inline Backend quiblyServerBackend()
{
    auto server = std::make_shared<ServerTestSupport::TestServer>();
    const QUrl url(QStringLiteral("http://127.0.0.1:%1").arg(server->port()));
    return Backend { remoteClient(url), remoteClient(url), nullptr, server };
}

// Every backend the contract suite runs against.
inline std::vector<BackendFactory> backendFactories()
{
    return {
        { "QuiblyServer", true, [] { return quiblyServerBackend(); } },
        { "RemoteFake", true, [] { return fakeServerBackend(); } },
        { "LocalMemory", false,
            [] {
                return Backend { cloud::CloudServices::createInMemory(documentModelOptions()), nullptr, nullptr,
                    nullptr };
            } },
        { "LocalFile", true,
            [] {
                auto folder = std::make_shared<QTemporaryDir>();
                const QString path = folder->filePath(QStringLiteral("quibly.db"));
                return Backend { cloud::CloudServices::openLocal(path, clientOptions(QStringLiteral("first"))),
                    cloud::CloudServices::openLocal(path, clientOptions(QStringLiteral("second"))), folder, nullptr };
            } },
    };
}

// The backends whose two clients share one store.
inline std::vector<BackendFactory> sharedStoreFactories()
{
    std::vector<BackendFactory> shared;
    for (const BackendFactory& factory : backendFactories()) {
        if (factory.sharedStore)
            shared.push_back(factory);
    }
    return shared;
}

} // namespace CloudTestSupport
