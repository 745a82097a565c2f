/*
 * Keeps document and query listeners up to date by reading again and calling back when the result
 * differs from the last one. Two paths lead to a refresh: publish, with a list of changes, and the
 * file watcher, which notices a new data version and refreshes every live listener. A refresh
 * reads through the core as the current actor, then queues a snapshot or, on a CloudError, a final
 * error. The hub's lists own the entries; a registration only sets a flag, and prune later drops
 * the entries that are no longer live.
 */
#include "cloud/local/ListenerHub.h"

#include "cloud/CloudLogging.h"
#include "cloud/local/AccessRules.h"
#include "cloud/local/BackendCore.h"
#include "common/AppConstants.h"

#include <QFileInfo>
#include <QMap>

#include <algorithm>

namespace cloud::local {

struct ListenerHub::DocumentEntry {
    QString collection;
    QString id;
    Database::DocumentListener callback;
    bool removed = false;
    bool ended = false;
    // Empty until the first successful read, so the first snapshot always counts as new.
    std::optional<DocumentSnapshot> last;
};

struct ListenerHub::QueryEntry {
    Query query { QString() };
    Database::QueryListener callback;
    bool removed = false;
    bool ended = false;
    // Tells "nothing sent yet" from an empty result, so a query without matches still gets its
    // first snapshot.
    bool delivered = false;
    QMap<QString, DocumentSnapshot> results;
};

namespace {

// The weak pointer lets a registration outlive its entry: with the entry gone it does nothing.
template <typename Entry> ListenerRegistration registrationFor(const std::shared_ptr<Entry>& entry)
{
    return ListenerRegistration([weak = std::weak_ptr<Entry>(entry)] {
        if (auto strong = weak.lock())
            strong->removed = true;
    });
}

template <typename Entry> bool isLive(const std::shared_ptr<Entry>& entry)
{
    return !entry->removed && !entry->ended;
}

// Both sides of the change count. When a status goes from pending to accepted, a query for pending
// matches only the state before, yet must be read again to drop the document.
bool touches(const Query& query, const DocumentChange& change)
{
    return query.collection() == change.collection
        && ((change.before && query.matches(*change.before)) || (change.after && query.matches(*change.after)));
}

} // namespace

ListenerHub::ListenerHub(
    BackendCore& core, ActorSource actor, VersionSource dataVersion, QString databasePath, int recheckMs)
    : m_core(core)
    , m_actor(std::move(actor))
    , m_dataVersion(std::move(dataVersion))
    , m_databasePath(std::move(databasePath))
{
    // Each start() begins the wait anew, so a burst of file events leads to one late check.
    m_recheck.setSingleShot(true);
    m_recheck.setInterval(recheckMs);
    QObject::connect(&m_recheck, &QTimer::timeout, &m_context, [this] { checkExternalChanges(); });
}

ListenerHub::~ListenerHub()
{
    stopWatching();
}

ListenerRegistration ListenerHub::addDocumentListener(
    const QString& collection, const QString& id, Database::DocumentListener listener)
{
    auto entry = std::make_shared<DocumentEntry>();
    entry->collection = collection;
    entry->id = id;
    entry->callback = std::move(listener);
    // The entry must be in the list before startWatching, whose first check stops the watching
    // when it finds no listeners. Watching starts before the first read so that a change between
    // the two shows as a new version.
    m_documents.push_back(entry);
    startWatching();
    refresh(entry);
    return registrationFor(entry);
}

ListenerRegistration ListenerHub::addQueryListener(const Query& query, Database::QueryListener listener)
{
    auto entry = std::make_shared<QueryEntry>();
    entry->query = query;
    entry->callback = std::move(listener);
    m_queries.push_back(entry);
    startWatching();
    refresh(entry);
    return registrationFor(entry);
}

void ListenerHub::publish(const QList<DocumentChange>& changes)
{
    // Each touched listener reads again through the access rules, so it hears only what its
    // actor may read now (a member taken off a team stops hearing the team). A change to the
    // team whose lists decided a listener's last read touches it too: leaving a team ends the
    // listeners on former teammates although their documents did not change. Copies: a
    // refresh may end an entry.
    const auto teamChanged = [&changes](const QString& teamId) {
        return !teamId.isEmpty() && std::any_of(changes.cbegin(), changes.cend(), [&](const DocumentChange& change) {
            return change.collection == AppConstants::FirestoreCollection::teams && change.id == teamId;
        });
    };
    const Actor actor = m_actor();
    const auto documents = m_documents;
    for (const auto& entry : documents) {
        if (!isLive(entry))
            continue;
        if (std::any_of(changes.cbegin(), changes.cend(),
                [&](const DocumentChange& change) {
                    return entry->collection == change.collection && entry->id == change.id;
                })
            || (entry->last && teamChanged(AccessRules::decidingTeam(actor, *entry->last))))
            refresh(entry);
    }
    const auto queries = m_queries;
    for (const auto& entry : queries) {
        if (!isLive(entry))
            continue;
        if (std::any_of(changes.cbegin(), changes.cend(),
                [&](const DocumentChange& change) { return touches(entry->query, change); })
            || teamChanged(AccessRules::decidingTeam(entry->query)))
            refresh(entry);
    }
}

void ListenerHub::refresh(const std::shared_ptr<DocumentEntry>& entry)
{
    try {
        // The actor is asked for at each read, so a change of account counts from the next refresh
        // on.
        const DocumentSnapshot snapshot = m_core.get(m_actor(), entry->collection, entry->id);
        if (entry->last != snapshot)
            deliver(entry, snapshot);
    } catch (const CloudError& error) {
        fail(entry, error);
    }
}

void ListenerHub::refresh(const std::shared_ptr<QueryEntry>& entry)
{
    try {
        QMap<QString, DocumentSnapshot> results;
        for (const DocumentSnapshot& snapshot : m_core.query(m_actor(), entry->query))
            results.insert(snapshot.id, snapshot);
        if (entry->delivered && results == entry->results)
            return;
        entry->results = std::move(results);
        deliver(entry);
    } catch (const CloudError& error) {
        fail(entry, error);
    }
}

// Records the snapshot at once but calls back from the event loop, so no callback runs inside
// publish. The flag is tested at that later moment: a listener removed in between hears nothing.
void ListenerHub::deliver(const std::shared_ptr<DocumentEntry>& entry, const DocumentSnapshot& snapshot)
{
    entry->last = snapshot;
    QMetaObject::invokeMethod(
        &m_context,
        [entry, snapshot] {
            if (!entry->removed)
                entry->callback(snapshot, std::nullopt);
        },
        Qt::QueuedConnection);
}

void ListenerHub::deliver(const std::shared_ptr<QueryEntry>& entry)
{
    entry->delivered = true;
    QuerySnapshot snapshot { entry->results.values() };
    QMetaObject::invokeMethod(
        &m_context,
        [entry, snapshot = std::move(snapshot)] {
            if (!entry->removed)
                entry->callback(snapshot, std::nullopt);
        },
        Qt::QueuedConnection);
}

// Ends the entry at once, so later refreshes pass it by, while the error waits in the queue behind
// snapshots already sent. The queued call holds the entry, so prune may drop it meanwhile.
template <typename Entry> void ListenerHub::fail(const std::shared_ptr<Entry>& entry, const CloudError& error)
{
    entry->ended = true;
    QMetaObject::invokeMethod(
        &m_context,
        [entry, error] {
            if (!entry->removed)
                entry->callback(std::nullopt, error);
        },
        Qt::QueuedConnection);
}

void ListenerHub::prune()
{
    std::erase_if(m_documents, [](const auto& entry) { return !isLive(entry); });
    std::erase_if(m_queries, [](const auto& entry) { return !isLive(entry); });
}

void ListenerHub::startWatching()
{
    // Without a path there is no file to watch, and listeners hear only what publish brings.
    if (m_watcher || m_databasePath.isEmpty())
        return;
    try {
        m_lastVersion = m_dataVersion();
    } catch (const CloudError&) {
        // No version is known, so the next one read counts as a change.
        m_lastVersion = -1;
    }
    m_watcher = std::make_unique<QFileSystemWatcher>();
    QObject::connect(m_watcher.get(), &QFileSystemWatcher::fileChanged, &m_context, [this] { fileChanged(); });
    QObject::connect(m_watcher.get(), &QFileSystemWatcher::directoryChanged, &m_context, [this] { fileChanged(); });
    // The folder too: the write-ahead log comes and goes with the connections, and a watch on a
    // file ends when the file is replaced.
    m_watcher->addPath(QFileInfo(m_databasePath).absolutePath());
    fileChanged();
}

void ListenerHub::stopWatching()
{
    m_watcher.reset();
    m_recheck.stop();
}

void ListenerHub::fileChanged()
{
    if (!m_watcher)
        return;
    // In write-ahead mode SQLite commits go to the "-wal" file first, so watching the main file
    // alone could miss them.
    const QStringList files { m_databasePath, m_databasePath + QStringLiteral("-wal") };
    const QStringList watched = m_watcher->files();
    for (const QString& file : files) {
        if (!watched.contains(file) && QFileInfo::exists(file))
            m_watcher->addPath(file);
    }
    checkExternalChanges();
    // A file event may come before the commit can be read; this second check, one interval after
    // the latest event, picks it up.
    m_recheck.start();
}

void ListenerHub::checkExternalChanges()
{
    prune();
    if (m_documents.empty() && m_queries.empty()) {
        stopWatching();
        return;
    }
    try {
        const qint64 version = m_dataVersion();
        if (version == m_lastVersion)
            return;
        // Kept only after a successful read: when that fails, the old value stays and a later
        // check compares again.
        m_lastVersion = version;
    } catch (const CloudError& error) {
        qCWarning(lcCloud) << "Cannot check the database for changes:" << error.localizedDescription();
        return;
    }
    // The version tells that something changed but not what, so every live listener reads again.
    refreshAll();
}

void ListenerHub::refreshAll()
{
    // Copies: a refresh may end an entry, and prune() must not run under the loops.
    const auto documents = m_documents;
    for (const auto& entry : documents) {
        if (isLive(entry))
            refresh(entry);
    }
    const auto queries = m_queries;
    for (const auto& entry : queries) {
        if (isLive(entry))
            refresh(entry);
    }
}

} // namespace cloud::local
