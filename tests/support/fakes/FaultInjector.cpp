/*
 * Wraps a set of cloud services in decorators that consult one shared FaultInjector before they
 * forward a call. Asynchronous calls go through before(), which waits out the configured delay,
 * then throws a planned failure or lets the call reach the wrapped service. Synchronous calls that
 * can fail ask take() directly and are not delayed. Plans and counters are kept per CloudCall, so
 * a test can steer one kind of call without touching the others.
 */
#include "support/fakes/FaultInjector.h"

#include <QCoro/QCoroTimer>
#include <QObject>

namespace cloud {

void FaultInjector::failNext(CloudCall call, int count, CloudError error)
{
    // Replaces an unfinished plan for the same call instead of adding to it: a count of 2 followed
    // by a count of 1 leaves one failure.
    m_failures.insert(call, Failure { count, std::move(error) });
}

void FaultInjector::setDelay(CloudCall call, std::chrono::milliseconds delay)
{
    m_delays.insert(call, delay);
}

std::optional<CloudError> FaultInjector::take(CloudCall call)
{
    ++m_calls[call];
    auto it = m_failures.find(call);
    // A used-up plan stays in the hash with remaining at 0, so both cases let the call through.
    // After failNext(call, 2, e) the first two takes return e and leave 1 and 0; the third returns
    // nothing.
    if (it == m_failures.end() || it->remaining <= 0)
        return std::nullopt;
    --it->remaining;
    return it->error;
}

namespace {

// The injector comes in by value, so the coroutine frame keeps it alive through the sleep even if
// the wrapper goes away.
QCoro::Task<> before(std::shared_ptr<FaultInjector> injector, CloudCall call)
{
    const auto delay = injector->delay(call);
    if (delay.count() > 0)
        co_await QCoro::sleepFor(delay);
    // Taken after the sleep, so callCount() rises only when the delay is over, and a failure
    // planned during the wait still hits this call.
    if (auto error = injector->take(call))
        throw *error;
}

// Sign-in state and its listeners pass straight through, since no CloudCall stands for them.
class FaultyAuthentication final : public Authentication {
public:
    FaultyAuthentication(std::shared_ptr<Authentication> inner, std::shared_ptr<FaultInjector> injector)
        : m_inner(std::move(inner))
        , m_injector(std::move(injector))
    {
    }
    std::optional<AuthUser> currentUser() const override { return m_inner->currentUser(); }
    ListenerRegistration addStateListener(StateListener listener) override
    {
        return m_inner->addStateListener(std::move(listener));
    }
    QCoro::Task<AuthUser> createUser(QString email, QString password) override
    {
        // Copied into the coroutine frame because the wrapper may be destroyed while before() is
        // suspended; nothing after that co_await touches a member. The other coroutine wrappers do
        // the same.
        auto inner = m_inner;
        co_await before(m_injector, CloudCall::createUser);
        co_return co_await inner->createUser(email, password);
    }
    QCoro::Task<AuthUser> signIn(QString email, QString password) override
    {
        auto inner = m_inner;
        co_await before(m_injector, CloudCall::signIn);
        co_return co_await inner->signIn(email, password);
    }
    void signOut() override
    {
        // Synchronous, so a planned error is thrown straight to the caller and the inner signOut()
        // is not reached.
        if (auto error = m_injector->take(CloudCall::signOut))
            throw *error;
        m_inner->signOut();
    }
    QCoro::Task<> sendPasswordReset(QString email) override
    {
        auto inner = m_inner;
        co_await before(m_injector, CloudCall::sendPasswordReset);
        co_await inner->sendPasswordReset(email);
    }

private:
    std::shared_ptr<Authentication> m_inner;
    std::shared_ptr<FaultInjector> m_injector;
};

class FaultyDatabase final : public Database {
public:
    FaultyDatabase(std::shared_ptr<Database> inner, std::shared_ptr<FaultInjector> injector)
        : m_inner(std::move(inner))
        , m_injector(std::move(injector))
    {
    }
    QCoro::Task<DocumentSnapshot> getDocument(QString collection, QString id) override
    {
        auto inner = m_inner;
        co_await before(m_injector, CloudCall::getDocument);
        co_return co_await inner->getDocument(collection, id);
    }
    QCoro::Task<> setDocument(QString collection, QString id, ValueMap data) override
    {
        auto inner = m_inner;
        co_await before(m_injector, CloudCall::setDocument);
        co_await inner->setDocument(collection, id, data);
    }
    QCoro::Task<> updateDocument(QString collection, QString id, FieldUpdates updates) override
    {
        auto inner = m_inner;
        co_await before(m_injector, CloudCall::updateDocument);
        co_await inner->updateDocument(collection, id, updates);
    }
    QCoro::Task<> deleteDocument(QString collection, QString id) override
    {
        auto inner = m_inner;
        co_await before(m_injector, CloudCall::deleteDocument);
        co_await inner->deleteDocument(collection, id);
    }
    QCoro::Task<> commit(WriteBatch batch) override
    {
        auto inner = m_inner;
        co_await before(m_injector, CloudCall::commit);
        co_await inner->commit(batch);
    }
    QCoro::Task<QuerySnapshot> getDocuments(Query query) override
    {
        auto inner = m_inner;
        co_await before(m_injector, CloudCall::getDocuments);
        co_return co_await inner->getDocuments(query);
    }
    ListenerRegistration addDocumentListener(QString collection, QString id, DocumentListener listener) override
    {
        if (auto error = m_injector->take(CloudCall::addDocumentListener))
            return failed(std::move(listener), *error);
        return m_inner->addDocumentListener(collection, id, std::move(listener));
    }
    ListenerRegistration addQueryListener(Query query, QueryListener listener) override
    {
        if (auto error = m_injector->take(CloudCall::addQueryListener))
            return failed(std::move(listener), *error);
        return m_inner->addQueryListener(query, std::move(listener));
    }

private:
    // Serves both listener kinds. The error reaches the callback from the event loop, after the
    // caller has received its registration.
    template <typename Listener> ListenerRegistration failed(Listener listener, const CloudError& error)
    {
        // Shared by the queued call and the returned registration: once the registration's
        // function has set it, the queued call stays silent.
        auto removed = std::make_shared<bool>(false);
        QMetaObject::invokeMethod(
            &m_context,
            [removed, listener = std::move(listener), error] {
                if (!*removed)
                    listener(std::nullopt, error);
            },
            Qt::QueuedConnection);
        return ListenerRegistration([removed] { *removed = true; });
    }

    std::shared_ptr<Database> m_inner;
    std::shared_ptr<FaultInjector> m_injector;
    // Context of the queued failure calls; destroying the wrapper drops those still pending.
    QObject m_context;
};

class FaultyFileStorage final : public FileStorage {
public:
    FaultyFileStorage(std::shared_ptr<FileStorage> inner, std::shared_ptr<FaultInjector> injector)
        : m_inner(std::move(inner))
        , m_injector(std::move(injector))
    {
    }
    QCoro::Task<> upload(QString path, QByteArray data, QString contentType) override
    {
        auto inner = m_inner;
        co_await before(m_injector, CloudCall::upload);
        co_await inner->upload(path, data, contentType);
    }
    QCoro::Task<QUrl> downloadUrl(QString path) override
    {
        auto inner = m_inner;
        co_await before(m_injector, CloudCall::downloadUrl);
        co_return co_await inner->downloadUrl(path);
    }
    QCoro::Task<> deleteFile(QString path) override
    {
        auto inner = m_inner;
        co_await before(m_injector, CloudCall::deleteFile);
        co_await inner->deleteFile(path);
    }
    QCoro::Task<QByteArray> download(QString path, qint64 maxBytes) override
    {
        auto inner = m_inner;
        co_await before(m_injector, CloudCall::download);
        co_return co_await inner->download(path, maxBytes);
    }
    std::optional<QString> pathForUrl(const QString& url) const override { return m_inner->pathForUrl(url); }

private:
    std::shared_ptr<FileStorage> m_inner;
    std::shared_ptr<FaultInjector> m_injector;
};

class FaultyFunctions final : public Functions {
public:
    FaultyFunctions(std::shared_ptr<Functions> inner, std::shared_ptr<FaultInjector> injector)
        : m_inner(std::move(inner))
        , m_injector(std::move(injector))
    {
    }
    QCoro::Task<Value> call(QString name, ValueMap data) override
    {
        auto inner = m_inner;
        co_await before(m_injector, CloudCall::callFunction);
        co_return co_await inner->call(name, data);
    }

private:
    std::shared_ptr<Functions> m_inner;
    std::shared_ptr<FaultInjector> m_injector;
};

// Keeps the wrapped services alive as long as the wrapper's parts.
template <typename T> std::shared_ptr<T> alias(const std::shared_ptr<CloudServices>& owner, T& part)
{
    // Aliasing constructor: points at the part but counts references on the owner, so the part is
    // never deleted by itself.
    return std::shared_ptr<T>(owner, &part);
}

} // namespace

std::shared_ptr<CloudServices> FaultInjector::wrap(
    const std::shared_ptr<CloudServices>& inner, std::shared_ptr<FaultInjector> injector)
{
    // The local backend is handed on undecorated, so direct calls to it meet no injected faults;
    // it stays null when inner has none.
    auto backend = inner->localBackend() ? std::shared_ptr<local::LocalBackend>(inner, inner->localBackend())
                                         : std::shared_ptr<local::LocalBackend>();
    return std::make_shared<CloudServices>(
        std::make_shared<FaultyAuthentication>(alias(inner, inner->auth()), injector),
        std::make_shared<FaultyDatabase>(alias(inner, inner->db()), injector),
        std::make_shared<FaultyFileStorage>(alias(inner, inner->storage()), injector),
        std::make_shared<FaultyFunctions>(alias(inner, inner->functions()), injector), backend);
}

} // namespace cloud
