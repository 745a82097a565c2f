/*
 * Runs an in-process server on the loopback address that answers HTTP requests from an in-memory
 * LocalBackend. A connection waits in onReadyRead() until a whole request has arrived; respond()
 * then has dispatch() pick the handler, writes one answer and closes. The listen route is handed
 * to the WebSocket server instead, whose clients subscribe to documents or queries. Writes and
 * function calls end in publish(), which evaluates the subscriptions again and sends the snapshots
 * that changed. Files live in a map of their own, with access decided by the backend.
 */
#include "support/fakes/QuiblyServerFake.h"

#include "cloud/CloudError.h"
#include "cloud/CloudServices.h"
#include "cloud/ImageType.h"
#include "cloud/wire/RouteTable.h"
#include "cloud/wire/WireJson.h"
#include "cloud/wire/WirePaths.h"

#include <QJsonDocument>
#include <QTcpSocket>
#include <QWebSocket>

#include <algorithm>

using namespace cloud;
using namespace cloud::remote;
using cloud::local::Actor;
namespace Paths = cloud::wire::WirePaths;

// One document or query that a client watches: isQuery decides whether query, or collection with
// documentId, is in use.
struct QuiblyServerFake::Subscription {
    bool isQuery = false;
    QString collection;
    QString documentId;
    Query query { QString() };
    QByteArray lastSent;
};

// A connected WebSocket and the account it acts for. The actor is set once, at connection time, so
// a session that ends later does not cut off the listener.
struct QuiblyServerFake::ListenerClient {
    QWebSocket* socket = nullptr;
    Actor actor;
    // Keyed by the id the client chose; subscribing again with the same id replaces the entry.
    std::map<QString, Subscription> subscriptions;
};

namespace {

QString key(const char* text)
{
    return QString::fromLatin1(text);
}

QByteArray json(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QJsonObject userJson(const AuthUser& user)
{
    QJsonObject object { { key("uid"), user.uid } };
    if (user.email)
        object.insert(key("email"), *user.email);
    return object;
}

// Picks the error domain from the path's route group; a path outside the three groups counts as a
// database path.
QString domainOf(const QString& path)
{
    if (path.startsWith(Paths::authGroup))
        return CloudError::authDomain;
    if (path.startsWith(Paths::filesGroup))
        return CloudError::storageDomain;
    if (path.startsWith(Paths::functionsGroup))
        return CloudError::functionsDomain;
    return CloudError::databaseDomain;
}

// The store path of a file's address, percent-decoded.
QString addressedFile(const QString& urlPath)
{
    return QUrl::fromPercentEncoding(urlPath.mid(Paths::filePrefix.size()).toUtf8());
}

CloudError missingFile(const QString& path)
{
    return CloudError::storage(CloudError::notFound, QStringLiteral("Object \"%1\" does not exist.").arg(path));
}

// The fake serves the document model on any data: every signed-in account may do everything.
local::LocalOptions documentModelOptions()
{
    local::LocalOptions options = CloudServices::testOptions();
    options.accessMode = local::AccessRules::Mode::signedIn;
    return options;
}

} // namespace

// The id is used as an index, so the endpoint table must be in the order of EndpointId.
bool QuiblyServerFake::serves(wire::EndpointId id)
{
    return !wire::endpoints()[std::size_t(id)].browserPage;
}

QuiblyServerFake::QuiblyServerFake(QObject* parent)
    : QObject(parent)
    , m_backend(local::LocalBackend::openInMemory(documentModelOptions()))
    , m_listeners(QStringLiteral("fake-quibly"), QWebSocketServer::NonSecureMode)
{
    connect(&m_server, &QTcpServer::newConnection, this, &QuiblyServerFake::onNewConnection);
    // m_listeners opens no port of its own: it reports sockets passed to handleConnection() once
    // their handshake has succeeded.
    connect(&m_listeners, &QWebSocketServer::newConnection, this, &QuiblyServerFake::onListenerConnection);
}

QuiblyServerFake::~QuiblyServerFake()
{
    stop();
}

bool QuiblyServerFake::start()
{
    if (!m_server.listen(QHostAddress::LocalHost, m_port))
        return false;
    // Remembered so that start() after stop() asks for the same port and url() stays the same.
    m_port = m_server.serverPort();
    return true;
}

void QuiblyServerFake::stop()
{
    m_server.close();
    // Closing the server leaves accepted sockets open, so those it still owns are aborted one by
    // one.
    for (QTcpSocket* socket : m_server.findChildren<QTcpSocket*>())
        socket->abort();
    // Emptied before the aborts, so that nothing they trigger can change the map being iterated.
    auto clients = std::move(m_clients);
    m_clients.clear();
    for (auto& [socket, client] : clients) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

QUrl QuiblyServerFake::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
}

void QuiblyServerFake::onNewConnection()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void QuiblyServerFake::onReadyRead(QTcpSocket* socket)
{
    // Peeks, so an incomplete request stays in the socket and is parsed again from the start when
    // more bytes arrive. The WebSocket handshake also needs its bytes unread.
    const QByteArray data = socket->peek(socket->bytesAvailable());
    const qsizetype headEnd = data.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return;
    const QList<QByteArray> lines = data.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    Request request;
    request.method = requestLine.value(0);
    request.path = QString::fromUtf8(requestLine.value(1));
    const wire::Endpoint* route = wire::RouteTable::find(QString::fromLatin1(request.method), request.path);
    if (route && !serves(route->id))
        route = nullptr;
    // The readyRead handler must go before the handover, since from here on the WebSocket server
    // reads this socket.
    if (route && route->id == wire::EndpointId::listen) {
        socket->disconnect(this);
        m_listeners.handleConnection(socket);
        return;
    }
    qsizetype length = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        const QByteArray name = lines[i].left(colon).trimmed().toLower();
        const QByteArray value = lines[i].mid(colon + 1).trimmed();
        if (name == "authorization")
            request.authorization = value;
        else if (name == "content-type")
            request.contentType = value;
        else if (name == "content-length")
            length = value.toLongLong();
    }
    // The 4 covers the blank line after the headers: with headEnd at 100 and a Content-Length of
    // 20, the request is complete at 124 bytes. Without that header the body counts as empty.
    if (data.size() < headEnd + 4 + length)
        return;
    socket->read(headEnd + 4);
    request.body = socket->read(length);
    // A body that is not a JSON object, such as an uploaded image, gives an empty object here;
    // putFile() uses the raw body instead.
    request.json = QJsonDocument::fromJson(request.body).object();
    // One request per connection: with the handler gone, later bytes cannot start a second answer
    // while this one is pending.
    socket->disconnect(this);
    respond(socket, route, std::move(request));
}

// The socket is a QPointer because the client may hang up, and the socket be deleted, while
// dispatch() is suspended. The request is taken by value so that the references the handlers hold
// to it stay valid until they finish. Handlers report failure by throwing CloudError, which
// becomes a status and a JSON body here.
QCoro::Task<> QuiblyServerFake::respond(QPointer<QTcpSocket> socket, const wire::Endpoint* endpoint, Request request)
{
    Answer answer;
    try {
        if (endpoint)
            answer = co_await dispatch(*endpoint, request);
        else
            answer = noRoute(request);
    } catch (const CloudError& error) {
        answer = Answer { wire::WireJson::httpStatus(error),
            json({ { key("error"), wire::WireJson::fromError(error) } }) };
    }
    if (!socket)
        co_return;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + " X\r\nContent-Type: " + answer.contentType
        + "\r\nContent-Length: " + QByteArray::number(answer.body.size()) + "\r\nConnection: close\r\n"
        + (answer.allow.isEmpty() ? QByteArray() : "Allow: " + answer.allow + "\r\n") + "\r\n";
    socket->write(head + answer.body);
    // Sends what is still buffered before closing, whereas abort() would drop it.
    socket->disconnectFromHost();
}

// Turns an Authorization header into the acting account. Without a bearer token the actor is
// anonymous and refusing it is left to the backend; a token without a session throws, in the
// domain of the called service. The 7 below is the length of "Bearer " with its space.
Actor QuiblyServerFake::actorFor(const QByteArray& authorization, const QString& domain)
{
    if (!authorization.startsWith("Bearer "))
        return Actor {};
    const std::optional<AuthUser> user = m_backend->accounts().userForSession(QString::fromUtf8(authorization.mid(7)));
    if (!user)
        throw CloudError(domain, CloudError::unauthenticated, QStringLiteral("The session has ended."));
    // No mail, as on a server without a relay: nobody could prove an address here.
    return Actor { .uid = user->uid, .email = user->email, .emailVerified = true };
}

// As quibly-server answers: a path that some route serves hears 405 and the methods it takes,
// any other 404; neither echoes the request.
QuiblyServerFake::Answer QuiblyServerFake::noRoute(const Request& request)
{
    // The pages the fake does not serve are unknown paths here.
    const bool page = std::ranges::any_of(wire::endpoints(),
        [&](const wire::Endpoint& endpoint) { return !serves(endpoint.id) && endpoint.path == request.path; });
    // An empty list leads to 404 below and a non-empty one to 405; browser pages are forced into
    // the empty case without asking the route table.
    const QByteArray allowed = page ? QByteArray() : wire::RouteTable::allowedMethods(request.path).toLatin1();
    const bool auth = domainOf(request.path) == CloudError::authDomain;
    const QString message = allowed.isEmpty() ? QStringLiteral("There is no such endpoint.")
                                              : QStringLiteral("The endpoint does not take this method.");
    const CloudError::Code code = allowed.isEmpty() ? CloudError::notFound : CloudError::unimplemented;
    // Authentication paths carry internalError in both cases, so the status is set by hand below
    // instead of being derived from the error.
    const CloudError error = auth ? CloudError::auth(CloudError::internalError, message)
                                  : CloudError(domainOf(request.path), code, message);
    Answer answer;
    answer.status = allowed.isEmpty() ? 404 : 405;
    answer.allow = allowed;
    answer.body = json({ { key("error"), wire::WireJson::fromError(error) } });
    return answer;
}

QCoro::Task<QuiblyServerFake::Answer> QuiblyServerFake::dispatch(const wire::Endpoint& endpoint, const Request& request)
{
    // Runs before the handler, so an ended session throws without side effects. An endpoint that
    // needs no session gets an anonymous actor even when a token was sent.
    const Actor actor = endpoint.needsSession ? actorFor(request.authorization, domainOf(request.path)) : Actor {};
    using wire::EndpointId;
    switch (endpoint.id) {
    case EndpointId::signUp:
        co_return co_await signUp(request, actor);
    case EndpointId::signIn:
        co_return co_await signIn(request, actor);
    case EndpointId::signOut:
        co_return co_await signOut(request, actor);
    case EndpointId::passwordReset:
        co_return co_await passwordReset(request, actor);
    case EndpointId::session:
        co_return co_await session(request, actor);
    case EndpointId::getDocument:
        co_return co_await getDocument(request, actor);
    case EndpointId::queryDocuments:
        co_return co_await queryDocuments(request, actor);
    case EndpointId::writeDocuments:
        co_return co_await writeDocuments(request, actor);
    case EndpointId::callFunction:
        co_return co_await callFunction(request, actor);
    case EndpointId::fileUrl:
        co_return co_await fileUrl(request, actor);
    case EndpointId::putFile:
        co_return co_await putFile(request, actor);
    case EndpointId::getFile:
        co_return co_await getFile(request, actor);
    case EndpointId::deleteFile:
        co_return co_await deleteFile(request, actor);
    case EndpointId::showResetPage:
    case EndpointId::submitResetPage:
    case EndpointId::showVerifyPage:
    case EndpointId::submitVerifyPage:
    case EndpointId::listen:
        break; // not served (serves()), or the WebSocket taken before the request is read
    }
    co_return noRoute(request);
}

QCoro::Task<QuiblyServerFake::Answer> QuiblyServerFake::signUp(const Request& request, const Actor&)
{
    // Not a coroutine itself: it passes on openSession()'s task, which keeps referring to the
    // request held in respond()'s frame.
    return openSession(request, true);
}

QCoro::Task<QuiblyServerFake::Answer> QuiblyServerFake::signIn(const Request& request, const Actor&)
{
    return openSession(request, false);
}

QCoro::Task<QuiblyServerFake::Answer> QuiblyServerFake::openSession(const Request& request, bool newAccount)
{
    // Holds the backend through the co_await, even if the fake is destroyed meanwhile; after it
    // only this copy is used. A failed sign-in throws there, before a session is opened.
    std::shared_ptr<local::LocalBackend> backend = m_backend;
    const QString email = request.json.value(key("email")).toString();
    const QString password = request.json.value(key("password")).toString();
    // Two statements: g++ 12 miscompiles a co_await in each branch of a conditional.
    AuthUser user;
    if (newAccount)
        user = co_await backend->accounts().createAccount(email, password);
    else
        user = co_await backend->accounts().signIn(email, password);
    const QString token = backend->accounts().openSession(user.uid);
    co_return Answer { 200, json({ { key("user"), userJson(user) }, { key("token"), token } }) };
}

QCoro::Task<QuiblyServerFake::Answer> QuiblyServerFake::signOut(const Request& request, const Actor&)
{
    // Signing out without a bearer token is answered as success too.
    if (request.authorization.startsWith("Bearer "))
        m_backend->accounts().closeSession(QString::fromUtf8(request.authorization.mid(7)));
    co_return Answer { 200, "{}" };
}

QCoro::Task<QuiblyServerFake::Answer> QuiblyServerFake::passwordReset(const Request& request, const Actor&)
{
    m_backend->accounts().sendPasswordReset(request.json.value(key("email")).toString());
    co_return Answer { 200, "{}" };
}

QCoro::Task<QuiblyServerFake::Answer> QuiblyServerFake::session(const Request&, const Actor& actor)
{
    co_return Answer { 200, json({ { key("user"), QJsonObject { { key("uid"), actor.uid.value_or(QString()) } } } }) };
}

QCoro::Task<QuiblyServerFake::Answer> QuiblyServerFake::getDocument(const Request& request, const Actor& actor)
{
    const DocumentSnapshot snapshot = m_backend->core().get(
        actor, request.json.value(key("collection")).toString(), request.json.value(key("id")).toString());
    co_return Answer { 200, json({ { key("document"), wire::WireJson::fromSnapshot(snapshot) } }) };
}

QCoro::Task<QuiblyServerFake::Answer> QuiblyServerFake::queryDocuments(const Request& request, const Actor& actor)
{
    const auto documents = m_backend->core().query(actor, wire::WireJson::toQuery(request.json));
    co_return Answer { 200, json({ { key("documents"), wire::WireJson::fromSnapshots(documents) } }) };
}

QCoro::Task<QuiblyServerFake::Answer> QuiblyServerFake::writeDocuments(const Request& request, const Actor& actor)
{
    QList<WriteOperation> writes;
    // The whole list is decoded before write() is called, so an error thrown by toWrite() leaves
    // the documents untouched.
    for (const QJsonValue& write : request.json.value(key("writes")).toArray())
        writes.append(wire::WireJson::toWrite(write));
    m_backend->core().write(actor, writes);
    // Runs before the answer is written, so changed snapshots are already on their way when the
    // writer hears of success.
    publish();
    co_return Answer { 200, "{}" };
}

QCoro::Task<QuiblyServerFake::Answer> QuiblyServerFake::callFunction(const Request& request, const Actor& actor)
{
    // Only there to satisfy call(): publish() finds out what changed by comparing snapshots.
    QList<local::DocumentChange> changes;
    const Value result = m_backend->core().call(actor, request.json.value(key("name")).toString(),
        wire::WireJson::toFields(request.json.value(key("data"))), changes);
    publish();
    co_return Answer { 200, json({ { key("result"), wire::WireJson::fromValue(result) } }) };
}

// Hands the path back so that callers can check access and name the file in one expression. They
// do this before looking the file up, so an actor without access hears permissionDenied whether or
// not the file exists.
QString QuiblyServerFake::authorizedFile(const QString& path, const Actor& actor, local::FileAccess access)
{
    if (!m_backend->core().mayUseFile(actor, path, access))
        throw CloudError::storage(CloudError::permissionDenied, QStringLiteral("User is not authorized."));
    return path;
}

QCoro::Task<QuiblyServerFake::Answer> QuiblyServerFake::putFile(const Request& request, const Actor& actor)
{
    const QString path = authorizedFile(addressedFile(request.path), actor, local::FileAccess::write);
    // A body of exactly maxUploadBytes is still accepted.
    if (request.body.size() > ImageType::maxUploadBytes)
        throw CloudError::storage(CloudError::resourceExhausted, QStringLiteral("The file is too large."));
    // Stored with the type its bytes show, as the server does.
    m_files.insert(path, { ImageType::require(request.body).toLatin1(), request.body });
    co_return Answer { 200, "{}" };
}

QCoro::Task<QuiblyServerFake::Answer> QuiblyServerFake::getFile(const Request& request, const Actor& actor)
{
    const QString path = authorizedFile(addressedFile(request.path), actor, local::FileAccess::read);
    if (!m_files.contains(path))
        throw missingFile(path);
    co_return Answer { 200, m_files.value(path).second, m_files.value(path).first };
}

QCoro::Task<QuiblyServerFake::Answer> QuiblyServerFake::deleteFile(const Request& request, const Actor& actor)
{
    const QString path = authorizedFile(addressedFile(request.path), actor, local::FileAccess::remove);
    if (!m_files.remove(path))
        throw missingFile(path);
    co_return Answer { 200, "{}" };
}

QCoro::Task<QuiblyServerFake::Answer> QuiblyServerFake::fileUrl(const Request& request, const Actor& actor)
{
    const QString path = authorizedFile(request.json.value(key("path")).toString(), actor, local::FileAccess::read);
    if (!m_files.contains(path))
        throw missingFile(path);
    // Encoded segment by segment so that the slashes survive: "a b/c.png" becomes "a%20b/c.png",
    // which addressedFile() decodes again. The answer holds a path without scheme or host.
    QStringList segments;
    for (const QString& segment : path.split(QLatin1Char('/')))
        segments << QString::fromLatin1(QUrl::toPercentEncoding(segment));
    co_return Answer { 200, json({ { key("url"), Paths::filePrefix + segments.join(QLatin1Char('/')) } }) };
}

void QuiblyServerFake::onListenerConnection()
{
    while (QWebSocket* socket = m_listeners.nextPendingConnection()) {
        auto client = std::make_unique<ListenerClient>();
        client->socket = socket;
        try {
            // A handshake without a bearer token is accepted with an anonymous actor; a token
            // whose session is gone lands in the catch.
            client->actor = actorFor(socket->request().rawHeader("Authorization"), CloudError::databaseDomain);
        } catch (const CloudError&) {
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated);
            socket->deleteLater();
            continue;
        }
        connect(socket, &QWebSocket::textMessageReceived, this,
            [this, socket](const QString& text) { onListenerMessage(socket, text); });
        connect(socket, &QWebSocket::disconnected, this, [this, socket] {
            // erase() yields 1 only while the client is still listed, so its deletion is scheduled
            // once.
            if (m_clients.erase(socket))
                socket->deleteLater();
        });
        m_clients.emplace(socket, std::move(client));
        ++m_listenerConnections;
        emit listenerConnected();
    }
}

void QuiblyServerFake::onListenerMessage(QWebSocket* socket, const QString& text)
{
    const auto it = m_clients.find(socket);
    if (it == m_clients.end())
        return;
    ListenerClient& client = *it->second;
    const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
    // Text that is not a JSON object gives an empty type, and unknown types are ignored without a
    // reply.
    const QString type = message.value(key("type")).toString();
    const QString id = message.value(key("id")).toString();
    if (type == QLatin1String("unsubscribe")) {
        client.subscriptions.erase(id);
    } else if (type == QLatin1String("subscribe")) {
        Subscription subscription;
        subscription.isQuery = message.value(key("kind")).toString() == QLatin1String("query");
        if (subscription.isQuery) {
            subscription.query = wire::WireJson::toQuery(message.value(key("query")));
        } else {
            subscription.collection = message.value(key("collection")).toString();
            subscription.documentId = message.value(key("docId")).toString();
        }
        // Stored before the delivery, because deliver() looks it up by id. The fresh entry has an
        // empty lastSent, so a client that subscribes again gets its snapshot even if nothing
        // changed.
        client.subscriptions[id] = subscription;
        deliver(client, id);
    } else if (type == QLatin1String("ping")) {
        socket->sendTextMessage(QStringLiteral("{\"type\":\"pong\"}"));
    }
}

void QuiblyServerFake::publish()
{
    for (auto& [socket, client] : m_clients) {
        // deliver() erases a subscription that fails, which would invalidate an iterator over the
        // map, so the ids are copied first. With ids a and b, an error on a still leaves b to be
        // served.
        QStringList ids;
        for (const auto& [id, subscription] : client->subscriptions)
            ids << id;
        for (const QString& id : ids)
            deliver(*client, id);
    }
}

// The id must be subscribed, as at() throws otherwise.
void QuiblyServerFake::deliver(ListenerClient& client, const QString& id)
{
    Subscription& subscription = client.subscriptions.at(id);
    QJsonObject message { { key("type"), key("snapshot") }, { key("id"), id } };
    try {
        if (subscription.isQuery) {
            message.insert(key("documents"),
                wire::WireJson::fromSnapshots(m_backend->core().query(client.actor, subscription.query)));
        } else {
            message.insert(key("document"),
                wire::WireJson::fromSnapshot(
                    m_backend->core().get(client.actor, subscription.collection, subscription.documentId)));
        }
    } catch (const CloudError& error) {
        // An error ends the subscription, and the client has to subscribe again. The erase
        // destroys what `subscription` refers to, so it must not be used after this; id is still
        // read below and therefore must not refer to the map's own key.
        client.subscriptions.erase(id);
        client.socket->sendTextMessage(QString::fromUtf8(json(
            { { key("type"), key("error") }, { key("id"), id }, { key("error"), wire::WireJson::fromError(error) } })));
        return;
    }
    const QByteArray text = json(message);
    // publish() visits the subscriptions after a write to whatever document, so those it did not
    // affect stop here. The compact JSON text serves as the comparison.
    if (text == subscription.lastSent)
        return;
    subscription.lastSent = text;
    client.socket->sendTextMessage(QString::fromUtf8(text));
}
