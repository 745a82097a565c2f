#pragma once

#include "cloud/Authentication.h"
#include "cloud/local/AccountManager.h"
#include "cloud/local/BackendCore.h"
#include "cloud/local/FunctionRegistry.h"
#include "cloud/local/ListenerHub.h"
#include "cloud/local/LocalOptions.h"
#include "cloud/local/SqliteStore.h"

#include <QTemporaryDir>

#include <memory>

namespace cloud::local {

// The embedded backend of one client: the SQLite store, the backend logic over it, the
// listeners and the signed-in session. The four in-process clients share it.
class LocalBackend final {
public:
    // Opens or creates the database file (mode 0600; a folder it creates gets 0700). Throws CloudError.
    static std::shared_ptr<LocalBackend> open(const QString& databasePath, LocalOptions options = {});
    // A private in-memory database with files in a temporary folder, for tests.
    static std::shared_ptr<LocalBackend> openInMemory(LocalOptions options = {});

    ~LocalBackend();

    BackendCore& core() { return *m_core; }
    AccountManager& accounts() { return *m_accounts; }
    ListenerHub& listeners() { return *m_listeners; }
    FunctionRegistry& functions() { return m_functions; }
    SqliteStore& store() { return *m_store; }
    const QString& filesDirectory() const { return m_filesDirectory; }
    QDateTime now() const { return m_clock(); }

    Actor actor() const;
    const std::optional<AuthUser>& currentUser() const { return m_user; }
    // Makes the account the signed-in one (kept across restarts), or signs out with nullopt.
    void setSession(const std::optional<AuthUser>& user);

private:
    LocalBackend(const QString& databasePath, LocalOptions options);
    void restoreSession();

    LocalOptions m_options;
    BackendCore::Clock m_clock;
    std::unique_ptr<QTemporaryDir> m_temporaryFiles;
    QString m_filesDirectory;
    std::unique_ptr<SqliteStore> m_store;
    FunctionRegistry m_functions;
    std::unique_ptr<BackendCore> m_core;
    std::unique_ptr<AccountManager> m_accounts;
    std::unique_ptr<ListenerHub> m_listeners;
    std::optional<AuthUser> m_user;
    std::optional<QString> m_sessionToken;
};

} // namespace cloud::local
