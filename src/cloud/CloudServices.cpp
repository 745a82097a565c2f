/*
 * Builds a CloudServices by creating one backend, local or remote, and handing it to the four
 * service objects, which share its ownership. The local factories meet in servicesOn();
 * openRemote() wires the remote classes itself and leaves the local backend null. One process-wide
 * instance sits in a static slot that installShared() fills, or shared() on first use.
 */
#include "cloud/CloudServices.h"

#include "cloud/local/LocalAuthentication.h"
#include "cloud/local/LocalBackend.h"
#include "cloud/local/LocalDatabase.h"
#include "cloud/local/LocalFileStorage.h"
#include "cloud/local/LocalFunctions.h"
#include "cloud/remote/RemoteAuthentication.h"
#include "cloud/remote/RemoteBackend.h"
#include "cloud/remote/RemoteDatabase.h"
#include "cloud/remote/RemoteFileStorage.h"
#include "cloud/remote/RemoteFunctions.h"

#include <QDir>
#include <QStandardPaths>

namespace cloud {

namespace {

// A function-local static is constructed on first call, so the slot is ready even for code that
// runs during static initialization.
std::shared_ptr<CloudServices>& sharedInstance()
{
    static std::shared_ptr<CloudServices> instance;
    return instance;
}

std::shared_ptr<CloudServices> servicesOn(std::shared_ptr<local::LocalBackend> backend)
{
    // The backend is copied into each argument, not moved: arguments are evaluated in no fixed
    // order, so a move could leave another service with a null pointer.
    return std::make_shared<CloudServices>(std::make_shared<local::LocalAuthentication>(backend),
        std::make_shared<local::LocalDatabase>(backend), std::make_shared<local::LocalFileStorage>(backend),
        std::make_shared<local::LocalFunctions>(backend), backend);
}

} // namespace

CloudServices::CloudServices(std::shared_ptr<Authentication> auth, std::shared_ptr<Database> db,
    std::shared_ptr<FileStorage> storage, std::shared_ptr<Functions> functions,
    std::shared_ptr<local::LocalBackend> localBackend, std::shared_ptr<remote::RemoteBackend> remoteBackend)
    : m_auth(std::move(auth))
    , m_db(std::move(db))
    , m_storage(std::move(storage))
    , m_functions(std::move(functions))
    , m_localBackend(std::move(localBackend))
    , m_remoteBackend(std::move(remoteBackend))
{
}

local::FunctionRegistry* CloudServices::functionRegistry() const
{
    // Points into the backend, so it must not be used after the last owner of that backend is
    // gone.
    return m_localBackend ? &m_localBackend->functions() : nullptr;
}

CloudServices& CloudServices::shared()
{
    std::shared_ptr<CloudServices>& instance = sharedInstance();
    // If opening throws, the slot stays empty and the next call tries again. Services installed
    // before the first call keep the default database from being opened at all.
    if (!instance)
        instance = openLocal(defaultDatabasePath());
    return *instance;
}

// Replaces the slot's services; references taken earlier from shared() dangle if the slot was
// their last owner. A null pointer empties the slot, so the next shared() opens the default
// database.
void CloudServices::installShared(std::shared_ptr<CloudServices> services)
{
    sharedInstance() = std::move(services);
}

std::shared_ptr<CloudServices> CloudServices::openLocal(const QString& databasePath, local::LocalOptions options)
{
    return servicesOn(local::LocalBackend::open(databasePath, std::move(options)));
}

std::shared_ptr<CloudServices> CloudServices::openRemote(remote::RemoteOptions options)
{
    auto backend = std::make_shared<remote::RemoteBackend>(std::move(options));
    // With nullptr as the local backend, functionRegistry() returns nullptr, which makes
    // registerTeamFunctions() skip these services.
    return std::make_shared<CloudServices>(std::make_shared<remote::RemoteAuthentication>(backend),
        std::make_shared<remote::RemoteDatabase>(backend), std::make_shared<remote::RemoteFileStorage>(backend),
        std::make_shared<remote::RemoteFunctions>(backend), nullptr, backend);
}

std::shared_ptr<CloudServices> CloudServices::createInMemory(local::LocalOptions options)
{
    return servicesOn(local::LocalBackend::openInMemory(std::move(options)));
}

local::LocalOptions CloudServices::testOptions()
{
    local::LocalOptions options;
    options.passwordCost = local::PasswordHasher::Cost::minimal;
    return options;
}

QString CloudServices::defaultDatabasePath()
{
    // The generic location has no application name in it, so the folder is spelled out below: with
    // XDG_DATA_HOME unset, the result is ~/.local/share/Quibly/quibly.db.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir(base).filePath(QStringLiteral("Quibly/quibly.db"));
}

} // namespace cloud
