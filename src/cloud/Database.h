#pragma once

#include "cloud/CloudError.h"
#include "cloud/DocumentSnapshot.h"
#include "cloud/ListenerRegistration.h"
#include "cloud/Query.h"
#include "cloud/WriteBatch.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace cloud {

// The document database. Every call fails with CloudError (database domain); without a
// signed-in account every call fails with permissionDenied. Writes of one client apply in the
// order they were issued, also when the caller does not await them.
class Database {
public:
    // Exactly one of snapshot and error is set. After an error the listener is ended.
    using DocumentListener
        = std::function<void(const std::optional<DocumentSnapshot>& snapshot, const std::optional<CloudError>& error)>;
    using QueryListener
        = std::function<void(const std::optional<QuerySnapshot>& snapshot, const std::optional<CloudError>& error)>;

    virtual ~Database() = default;

    // A new random document id (20 letters and digits) for documents whose id nobody chooses.
    static QString generateId();

    // A missing document is a snapshot with exists == false, not an error.
    virtual QCoro::Task<DocumentSnapshot> getDocument(QString collection, QString id) = 0;
    // Creates or replaces the whole document.
    virtual QCoro::Task<> setDocument(QString collection, QString id, ValueMap data) = 0;
    // Changes the named top-level keys only; fails with notFound when the document is missing.
    virtual QCoro::Task<> updateDocument(QString collection, QString id, FieldUpdates updates) = 0;
    virtual QCoro::Task<> deleteDocument(QString collection, QString id) = 0;
    // All or nothing: one failing write fails the batch and nothing is written.
    virtual QCoro::Task<> commit(WriteBatch batch) = 0;
    virtual QCoro::Task<QuerySnapshot> getDocuments(Query query) = 0;

    // Listeners get the current state first, then every change (this client's writes too), on
    // the main thread and never synchronously inside the registering call. A deleted document
    // arrives as exists == false.
    virtual ListenerRegistration addDocumentListener(QString collection, QString id, DocumentListener listener) = 0;
    virtual ListenerRegistration addQueryListener(Query query, QueryListener listener) = 0;
};

} // namespace cloud
