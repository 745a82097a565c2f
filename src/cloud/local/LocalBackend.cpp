/*
 * Builds the embedded backend of one client and keeps its signed-in session. Opening a file first
 * prepares the folder and the file, then the constructor sets up the store, the logic and accounts
 * over it and the listener hub, and last restores the session kept in the slot. The session is a
 * token in the store plus the user in memory, and actor() turns that user into the identity the
 * access rules see.
 */
#include "cloud/local/LocalBackend.h"

#include "cloud/CloudError.h"
#include "cloud/CloudLogging.h"

#include <QDir>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cloud::local {

namespace {

// SQLite's name for a database without a file; the constructor also compares against it to choose
// a temporary files folder and to give the hub an empty path.
const QString inMemory = QStringLiteral(":memory:");

// The database holds password hashes and sessions: only the user may read it. SQLite gives
// its -wal and -shm files the permissions of the database file.
void prepareDatabaseFile(const QString& path)
{
    const QString folder = QFileInfo(path).absolutePath();
    // Noted before mkpath(), so that only a folder made here is narrowed; an existing one keeps
    // its permissions.
    const bool existed = QFileInfo::exists(folder);
    if (!QDir().mkpath(folder))
        throw CloudError::database(
            CloudError::unavailable, QStringLiteral("The data folder cannot be created: %1").arg(folder));
    if (!existed)
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QByteArray native = QFile::encodeName(path);
    // The mode given here counts only when the file is created, so fchmod() sets it on an existing
    // file too.
    const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0)
        throw CloudError::database(
            CloudError::unavailable, QStringLiteral("The local database cannot be created: %1").arg(path));
    ::fchmod(fd, S_IRUSR | S_IWUSR);
    ::close(fd);
}

} // namespace

std::shared_ptr<LocalBackend> LocalBackend::open(const QString& databasePath, LocalOptions options)
{
    prepareDatabaseFile(databasePath);
    return std::shared_ptr<LocalBackend>(new LocalBackend(databasePath, std::move(options)));
}

std::shared_ptr<LocalBackend> LocalBackend::openInMemory(LocalOptions options)
{
    return std::shared_ptr<LocalBackend>(new LocalBackend(inMemory, std::move(options)));
}

LocalBackend::LocalBackend(const QString& databasePath, LocalOptions options)
    : m_options(std::move(options))
{
    m_clock = m_options.clock ? m_options.clock : [] { return QDateTime::currentDateTimeUtc(); };
    m_filesDirectory = m_options.filesDirectory;
    if (m_filesDirectory.isEmpty() && databasePath == inMemory) {
        m_temporaryFiles = std::make_unique<QTemporaryDir>();
        m_filesDirectory = m_temporaryFiles->path();
    } else if (m_filesDirectory.isEmpty()) {
        // For a database at /data/app.db this gives /data/files.
        m_filesDirectory = QFileInfo(databasePath).absoluteDir().filePath(QStringLiteral("files"));
    }
    // The store comes first, because the core, the accounts and the hub's version source all refer
    // to it.
    m_store = std::make_unique<SqliteStore>(databasePath);
    m_core = std::make_unique<BackendCore>(*m_store, m_functions, m_clock, AccessRules(m_options.accessMode));
    m_accounts = std::make_unique<AccountManager>(*m_store, m_options.passwordCost, m_clock);
    // The hub asks for the actor through a callback instead of keeping a copy, so it sees later
    // sign-ins and sign-outs.
    m_listeners = std::make_unique<ListenerHub>(
        *m_core, [this] { return actor(); }, [this] { return m_store->dataVersion(); },
        databasePath == inMemory ? QString() : QFileInfo(databasePath).absoluteFilePath(),
        m_options.externalChangeRecheckMs);
    restoreSession();
}

// Members are destroyed in reverse order of declaration: the hub, accounts and core go before the
// store they refer to.
LocalBackend::~LocalBackend() = default;

Actor LocalBackend::actor() const
{
    if (!m_user)
        return Actor {};
    return Actor { .uid = m_user->uid, .email = m_user->email, .emailVerified = true };
}

void LocalBackend::restoreSession()
{
    m_sessionToken = m_store->currentSession(m_options.sessionSlot);
    if (m_sessionToken)
        m_user = m_accounts->userForSession(*m_sessionToken);
    // A token without a user is cleared from the slot too, so the next start does not try it
    // again.
    if (m_sessionToken && !m_user) {
        qCInfo(lcCloud) << "The kept session is no longer valid; starting signed out";
        m_store->setCurrentSession(m_options.sessionSlot, std::nullopt);
        m_sessionToken.reset();
    }
}

// Closes the old session before opening the next, then records the new token, or none, in the
// slot. It tells no state listener; LocalAuthentication does that afterwards.
void LocalBackend::setSession(const std::optional<AuthUser>& user)
{
    if (m_sessionToken)
        m_accounts->closeSession(*m_sessionToken);
    m_sessionToken.reset();
    if (user)
        m_sessionToken = m_accounts->openSession(user->uid);
    m_store->setCurrentSession(m_options.sessionSlot, m_sessionToken);
    m_user = user;
}

} // namespace cloud::local
