#include "support/fakes/QuiblyServerFake.h"

#include "cloud/CloudError.h"
#include "cloud/CloudServices.h"
#include "cloud/wire/WireJson.h"

#include <QJsonDocument>
#include <QTcpSocket>
#include <QWebSocket>

using namespace cloud;
using namespace cloud::remote;
using cloud::local::Actor;

struct QuiblyServerFake::Subscription {
    bool isQuery = false;
    QString collection;
    QString documentId;
    Query query{QString()};
    QByteArray lastSent;
};

struct QuiblyServerFake::ListenerClient {
    QWebSocket* socket = nullptr;
    Actor actor;
    std::map<QString, Subscription> subscriptions;
};

namespace {

QString key(const char* text)
{
    return QString::fromLatin1(text);
}

int statusFor(const CloudError& error)
{
    if (error.domain() == CloudError::authDomain)
        return error.code() == CloudError::tooManyRequests ? 429 : 400;
    switch (error.code()) {
    case CloudError::invalidArgument:
    case CloudError::outOfRange:
    case CloudError::failedPrecondition: return 400;
    case CloudError::unauthenticated: return 401;
    case CloudError::permissionDenied: return 403;
    case CloudError::notFound: return 404;
    case CloudError::alreadyExists:
    case CloudError::aborted: return 409;
    case CloudError::resourceExhausted: return 429;
    default: return 500;
    }
}

QByteArray json(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QJsonObject userJson(const AuthUser& user)
{
    QJsonObject object{{key("uid"), user.uid}};
    if (user.email)
        object.insert(key("email"), *user.email);
    return object;
}

QString domainOf(const QString& path)
{
    if (path.startsWith(QLatin1String("/v1/auth/")))
        return CloudError::authDomain;
    if (path.startsWith(QLatin1String("/v1/files")))
        return CloudError::storageDomain;
    if (path.startsWith(QLatin1String("/v1/functions/")))
        return CloudError::functionsDomain;
    return CloudError::databaseDomain;
}

// The fake serves the document model on any data: every signed-in account may do everything.
local::LocalOptions documentModelOptions()
{
    local::LocalOptions options = CloudServices::testOptions();
    options.accessMode = local::AccessRules::Mode::signedIn;
    return options;
}

} // namespace

QuiblyServerFake::QuiblyServerFake(QObject* parent)
    : QObject(parent)
    , m_backend(local::LocalBackend::openInMemory(documentModelOptions()))
    , m_listeners(QStringLiteral("fake-quibly"), QWebSocketServer::NonSecureMode)
{
    connect(&m_server, &QTcpServer::newConnection, this, &QuiblyServerFake::onNewConnection);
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
    m_port = m_server.serverPort();
    return true;
}

void QuiblyServerFake::stop()
{
    m_server.close();
    for (QTcpSocket* socket : m_server.findChildren<QTcpSocket*>())
        socket->abort();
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
    const QByteArray data = socket->peek(socket->bytesAvailable());
    const qsizetype headEnd = data.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return;
    const QList<QByteArray> lines = data.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    const QByteArray method = requestLine.value(0);
    const QByteArray path = requestLine.value(1);
    if (method == "GET" && path == "/v1/listen") {
        socket->disconnect(this);
        m_listeners.handleConnection(socket);
        return;
    }
    QByteArray authorization;
    QByteArray contentType;
    qsizetype length = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        const QByteArray name = lines[i].left(colon).trimmed().toLower();
        const QByteArray value = lines[i].mid(colon + 1).trimmed();
        if (name == "authorization")
            authorization = value;
        else if (name == "content-type")
            contentType = value;
        else if (name == "content-length")
            length = value.toLongLong();
    }
    if (data.size() < headEnd + 4 + length)
        return;
    socket->read(headEnd + 4);
    const QByteArray body = socket->read(length);
    socket->disconnect(this);
    respond(socket, method, path, authorization, contentType, body);
}

QCoro::Task<> QuiblyServerFake::respond(QPointer<QTcpSocket> socket, QByteArray method, QByteArray path,
                                        QByteArray authorization, QByteArray contentType, QByteArray body)
{
    const QString decodedPath = QString::fromUtf8(path);
    Answer answer;
    try {
        answer = co_await dispatch(method, decodedPath, authorization, contentType, body);
    } catch (const CloudError& error) {
        answer.status = statusFor(error);
        answer.body = json({{key("error"), wire::WireJson::fromError(error)}});
    }
    if (!socket)
        co_return;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + " X\r\nContent-Type: " + answer.contentType
        + "\r\nContent-Length: " + QByteArray::number(answer.body.size()) + "\r\nConnection: close\r\n\r\n";
    socket->write(head + answer.body);
    socket->disconnectFromHost();
}

Actor QuiblyServerFake::actorFor(const QByteArray& authorization, const QString& domain)
{
    if (!authorization.startsWith("Bearer "))
        return Actor{};
    const std::optional<AuthUser> user = m_backend->accounts().userForSession(QString::fromUtf8(authorization.mid(7)));
    if (!user)
        throw CloudError(domain, CloudError::unauthenticated, QStringLiteral("The session has ended."));
    return Actor{user->uid, user->email};
}

QCoro::Task<QuiblyServerFake::Answer> QuiblyServerFake::dispatch(QByteArray method, QString path,
                                                                QByteArray authorization, QByteArray contentType,
                                                                QByteArray body)
{
    std::shared_ptr<local::LocalBackend> backend = m_backend;
    const QString domain = domainOf(path);
    const QJsonObject request = QJsonDocument::fromJson(body).object();
    const QString email = request.value(key("email")).toString();
    const QString password = request.value(key("password")).toString();

    if (path == QLatin1String("/v1/auth/sign-up") || path == QLatin1String("/v1/auth/sign-in")) {
        // Two statements: g++ 12 miscompiles a co_await in each branch of a conditional.
        AuthUser user;
        if (path.endsWith(QLatin1String("sign-up")))
            user = co_await backend->accounts().createAccount(email, password);
        else
            user = co_await backend->accounts().signIn(email, password);
        const QString token = backend->accounts().openSession(user.uid);
        co_return Answer{200, json({{key("user"), userJson(user)}, {key("token"), token}})};
    }
    if (path == QLatin1String("/v1/auth/sign-out")) {
        if (authorization.startsWith("Bearer "))
            backend->accounts().closeSession(QString::fromUtf8(authorization.mid(7)));
        co_return Answer{200, "{}"};
    }
    if (path == QLatin1String("/v1/auth/password-reset")) {
        backend->accounts().sendPasswordReset(email);
        co_return Answer{200, "{}"};
    }

    const Actor actor = actorFor(authorization, domain);
    if (path == QLatin1String("/v1/auth/session"))
        co_return Answer{200, json({{key("user"), QJsonObject{{key("uid"), actor.uid.value_or(QString())}}}})};
    if (path == QLatin1String("/v1/documents/get")) {
        const DocumentSnapshot snapshot = backend->core().get(actor, request.value(key("collection")).toString(),
                                                              request.value(key("id")).toString());
        co_return Answer{200, json({{key("document"), wire::WireJson::fromSnapshot(snapshot)}})};
    }
    if (path == QLatin1String("/v1/documents/query")) {
        const auto documents = backend->core().query(actor, wire::WireJson::toQuery(request));
        co_return Answer{200, json({{key("documents"), wire::WireJson::fromSnapshots(documents)}})};
    }
    if (path == QLatin1String("/v1/documents/write")) {
        QList<WriteOperation> writes;
        for (const QJsonValue& write : request.value(key("writes")).toArray())
            writes.append(wire::WireJson::toWrite(write));
        backend->core().write(actor, writes);
        publish();
        co_return Answer{200, "{}"};
    }
    if (path == QLatin1String("/v1/functions/call")) {
        QList<local::DocumentChange> changes;
        const Value result = backend->core().call(actor, request.value(key("name")).toString(),
                                                  wire::WireJson::toFields(request.value(key("data"))), changes);
        publish();
        co_return Answer{200, json({{key("result"), wire::WireJson::fromValue(result)}})};
    }

    // Files: the store path percent-decoded from the address, or named in the body.
    const QString filePath = path == QLatin1String("/v1/files/url")
        ? request.value(key("path")).toString()
        : QUrl::fromPercentEncoding(path.mid(QStringLiteral("/v1/files/").size()).toUtf8());
    local::FileAccess access = local::FileAccess::read;
    if (method == "PUT")
        access = local::FileAccess::write;
    else if (method == "DELETE")
        access = local::FileAccess::remove;
    if (!backend->core().mayUseFile(actor, filePath, access))
        throw CloudError::storage(CloudError::permissionDenied, QStringLiteral("User is not authorized."));
    const auto missing = [&] {
        return CloudError::storage(CloudError::notFound, QStringLiteral("Object \"%1\" does not exist.").arg(filePath));
    };
    if (path == QLatin1String("/v1/files/url")) {
        if (!m_files.contains(filePath))
            throw missing();
        QStringList segments;
        for (const QString& segment : filePath.split(QLatin1Char('/')))
            segments << QString::fromLatin1(QUrl::toPercentEncoding(segment));
        co_return Answer{200, json({{key("url"), QStringLiteral("/v1/files/") + segments.join(QLatin1Char('/'))}})};
    }
    if (method == "PUT") {
        m_files.insert(filePath, {contentType, body});
        co_return Answer{200, "{}"};
    }
    if (!m_files.contains(filePath))
        throw missing();
    if (method == "DELETE") {
        m_files.remove(filePath);
        co_return Answer{200, "{}"};
    }
    co_return Answer{200, m_files.value(filePath).second, m_files.value(filePath).first};
}

void QuiblyServerFake::onListenerConnection()
{
    while (QWebSocket* socket = m_listeners.nextPendingConnection()) {
        auto client = std::make_unique<ListenerClient>();
        client->socket = socket;
        try {
            client->actor = actorFor(socket->request().rawHeader("Authorization"), CloudError::databaseDomain);
        } catch (const CloudError&) {
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated);
            socket->deleteLater();
            continue;
        }
        connect(socket, &QWebSocket::textMessageReceived, this,
                [this, socket](const QString& text) { onListenerMessage(socket, text); });
        connect(socket, &QWebSocket::disconnected, this, [this, socket] {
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
        client.subscriptions[id] = subscription;
        deliver(client, id);
    } else if (type == QLatin1String("ping")) {
        socket->sendTextMessage(QStringLiteral("{\"type\":\"pong\"}"));
    }
}

void QuiblyServerFake::publish()
{
    for (auto& [socket, client] : m_clients) {
        QStringList ids;
        for (const auto& [id, subscription] : client->subscriptions)
            ids << id;
        for (const QString& id : ids)
            deliver(*client, id);
    }
}

void QuiblyServerFake::deliver(ListenerClient& client, const QString& id)
{
    Subscription& subscription = client.subscriptions.at(id);
    QJsonObject message{{key("type"), key("snapshot")}, {key("id"), id}};
    try {
        if (subscription.isQuery) {
            message.insert(key("documents"),
                           wire::WireJson::fromSnapshots(m_backend->core().query(client.actor, subscription.query)));
        } else {
            message.insert(key("document"), wire::WireJson::fromSnapshot(m_backend->core().get(
                                                client.actor, subscription.collection, subscription.documentId)));
        }
    } catch (const CloudError& error) {
        client.subscriptions.erase(id);
        client.socket->sendTextMessage(QString::fromUtf8(
            json({{key("type"), key("error")}, {key("id"), id}, {key("error"), wire::WireJson::fromError(error)}})));
        return;
    }
    const QByteArray text = json(message);
    if (text == subscription.lastSent)
        return;
    subscription.lastSent = text;
    client.socket->sendTextMessage(QString::fromUtf8(text));
}
