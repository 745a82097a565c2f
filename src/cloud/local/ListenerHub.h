#pragma once

#include "cloud/Database.h"
#include "cloud/local/Actor.h"
#include "cloud/local/DocumentChange.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

namespace cloud::local {

class BackendCore;

// The document and query listeners of one client. Every delivery is read through the access
// rules for the client's current actor. Own writes are published as they commit;
// writes of other clients on the same file are noticed through file-change notifications on the
// database and its write-ahead log while listeners exist (nothing wakes up while the file is
// quiet), confirmed by SQLite's data_version, and every listener is then read again. Each delivery is queued to the
// main thread and dropped when its listener was removed meanwhile; a listener hears only states that differ from the
// one it heard last.
class ListenerHub final {
public:
    using ActorSource = std::function<Actor()>;
    using VersionSource = std::function<qint64()>;

    // `databasePath` empty: an in-memory database, which no other client can write.
    // `recheckMs`: a change is looked for again this long after a notification, for a commit
    // that was still being written when the notification arrived.
    ListenerHub(BackendCore& core, ActorSource actor, VersionSource dataVersion, QString databasePath, int recheckMs);
    ~ListenerHub();

    ListenerRegistration addDocumentListener(
        const QString& collection, const QString& id, Database::DocumentListener listener);
    ListenerRegistration addQueryListener(const Query& query, Database::QueryListener listener);

    // Changes this client just committed.
    void publish(const QList<DocumentChange>& changes);

private:
    struct DocumentEntry;
    struct QueryEntry;

    void refreshAll();
    void checkExternalChanges();
    void prune();
    void refresh(const std::shared_ptr<DocumentEntry>& entry);
    void refresh(const std::shared_ptr<QueryEntry>& entry);
    void deliver(const std::shared_ptr<DocumentEntry>& entry, const DocumentSnapshot& snapshot);
    void deliver(const std::shared_ptr<QueryEntry>& entry);
    template <typename Entry> void fail(const std::shared_ptr<Entry>& entry, const CloudError& error);
    void startWatching();
    void stopWatching();
    void fileChanged();

    BackendCore& m_core;
    ActorSource m_actor;
    VersionSource m_dataVersion;
    QString m_databasePath;
    QObject m_context;
    std::unique_ptr<QFileSystemWatcher> m_watcher;
    QTimer m_recheck;
    qint64 m_lastVersion = 0;
    std::vector<std::shared_ptr<DocumentEntry>> m_documents;
    std::vector<std::shared_ptr<QueryEntry>> m_queries;
};

} // namespace cloud::local
