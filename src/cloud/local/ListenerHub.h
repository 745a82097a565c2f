#pragma once

#include "cloud/Database.h"
#include "cloud/local/Actor.h"
#include "cloud/local/DocumentChange.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

namespace cloud::local {

class BackendCore;

// The document and query listeners of one client. Own writes are published as they commit;
// writes of other clients on the same file are found by polling SQLite's data_version while
// listeners exist, and every listener is then read again. Each delivery is queued to the main
// thread and dropped when its listener was removed meanwhile; a listener hears only states that
// differ from the one it heard last.
class ListenerHub final {
public:
    using ActorSource = std::function<Actor()>;
    using VersionSource = std::function<qint64()>;

    ListenerHub(BackendCore& core, ActorSource actor, VersionSource dataVersion, int pollIntervalMs);
    ~ListenerHub();

    ListenerRegistration addDocumentListener(const QString& collection, const QString& id,
                                             Database::DocumentListener listener);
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
    template <typename Entry>
    void fail(const std::shared_ptr<Entry>& entry, const CloudError& error);
    void startPolling();

    BackendCore& m_core;
    ActorSource m_actor;
    VersionSource m_dataVersion;
    QObject m_context;
    QTimer m_poll;
    qint64 m_lastVersion = 0;
    std::vector<std::shared_ptr<DocumentEntry>> m_documents;
    std::vector<std::shared_ptr<QueryEntry>> m_queries;
};

} // namespace cloud::local
