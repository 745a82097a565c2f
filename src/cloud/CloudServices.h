#pragma once

#include "cloud/Authentication.h"
#include "cloud/Database.h"
#include "cloud/FileStorage.h"
#include "cloud/Functions.h"
#include "cloud/local/LocalOptions.h"
#include "cloud/remote/RemoteOptions.h"

#include <memory>

namespace cloud {

namespace local {
class FunctionRegistry;
class LocalBackend;
} // namespace local
namespace remote {
class RemoteBackend;
} // namespace remote

// The hosted services the app's services take: authentication, documents, files and functions
// of one backend. The app uses shared(); a test makes its own with createInMemory().
// On Linux: our own backend, embedded SQLite or a Quibly server, in place of hosted services (README, Glossary).
class CloudServices final {
public:
    CloudServices(std::shared_ptr<Authentication> auth, std::shared_ptr<Database> db,
        std::shared_ptr<FileStorage> storage, std::shared_ptr<Functions> functions,
        std::shared_ptr<local::LocalBackend> localBackend = {},
        std::shared_ptr<remote::RemoteBackend> remoteBackend = {});

    Authentication& auth() const { return *m_auth; }
    Database& db() const { return *m_db; }
    FileStorage& storage() const { return *m_storage; }
    Functions& functions() const { return *m_functions; }

    // Where callable functions are registered when they run in this process; nullptr for a
    // backend whose functions live elsewhere.
    local::FunctionRegistry* functionRegistry() const;
    // The embedded backend behind these services, if any (tests use it to disable accounts).
    local::LocalBackend* localBackend() const { return m_localBackend.get(); }
    // The Quibly server's client behind these services, if any.
    remote::RemoteBackend* remoteBackend() const { return m_remoteBackend.get(); }

    // The process's services: the one installed with installShared(), else the embedded backend on
    // defaultDatabasePath(), opened on first use (throws CloudError when it cannot be opened).
    static CloudServices& shared();
    static void installShared(std::shared_ptr<CloudServices> services);

    // The embedded backend on a database file.
    static std::shared_ptr<CloudServices> openLocal(const QString& databasePath, local::LocalOptions options = {});
    // The client of a Quibly server. Its kept session is read from options.sessionStore right
    // away; remoteBackend()->waitUntilRestored() ends when that is done.
    static std::shared_ptr<CloudServices> openRemote(remote::RemoteOptions options);
    // A fresh private in-memory backend; by default with the fast test password cost.
    static std::shared_ptr<CloudServices> createInMemory(local::LocalOptions options = testOptions());
    // Options for tests: the lowest password-hash cost, so sign-ups take milliseconds.
    static local::LocalOptions testOptions();
    // $XDG_DATA_HOME/Quibly/quibly.db
    static QString defaultDatabasePath();

private:
    std::shared_ptr<Authentication> m_auth;
    std::shared_ptr<Database> m_db;
    std::shared_ptr<FileStorage> m_storage;
    std::shared_ptr<Functions> m_functions;
    std::shared_ptr<local::LocalBackend> m_localBackend;
    std::shared_ptr<remote::RemoteBackend> m_remoteBackend;
};

} // namespace cloud
