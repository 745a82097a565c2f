// The client of the Quibly server against a server on this machine: the session, errors as
// the server describes them, files, functions, and listeners that outlive a server crash.
#include "cloud/remote/RemoteBackend.h"
#include "support/QuiblyServerProcess.h"
#include "support/cloud/CloudTestSupport.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace cloud;
using CloudTestSupport::codeOf;
using CloudTestSupport::failureOf;
using CloudTestSupport::remoteClient;
using TestUtils::await;
using TestUtils::waitUntil;

namespace {

// Seven characters, long enough for the sign-ups here to succeed, unlike the five of the weak
// password case. The session test also searches the stored text for it.
const QString password = QStringLiteral("secret1");

// The session as the app's secret store would keep it.
class MemorySessionStore final : public remote::SessionTokenStore {
public:
    // An empty optional stands for no kept session. The text is copied out, so several clients can
    // share one store and read the same session.
    QCoro::Task<std::optional<QString>> readSession() override { co_return session; }
    QCoro::Task<> writeSession(QString text) override
    {
        session = text;
        co_return;
    }
    QCoro::Task<> removeSession() override
    {
        // Resets rather than storing an empty string, so has_value() alone tells a waiting test
        // that the session is gone.
        session.reset();
        co_return;
    }

    // Public so that tests can wait for the client to write or clear it.
    std::optional<QString> session;
};

// The same client tests against quibly-server itself (in this process) and the loopback fake.
class RemoteClientTest : public ::testing::TestWithParam<std::string> {
protected:
    // Starts just the server that the parameter names and records its address. A failed assertion
    // here makes GoogleTest skip the test body, so no test runs against an address that was never
    // set.
    void SetUp() override
    {
        if (GetParam() == "QuiblyServer") {
            m_server = std::make_unique<ServerTestSupport::TestServer>();
            m_url = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server->port()));
        } else {
            ASSERT_TRUE(m_fake.start());
            m_url = m_fake.url();
        }
    }

    // Each call builds another client for the same server, so one test can play several runs or
    // devices. Clients given the same store share the session it holds.
    std::shared_ptr<CloudServices> client(std::shared_ptr<remote::SessionTokenStore> store = {})
    {
        return remoteClient(m_url, std::move(store));
    }

    // Stays null in the runs against the fake, so the shared tests go through m_url and never
    // through this pointer.
    std::unique_ptr<ServerTestSupport::TestServer> m_server;
    QuiblyServerFake m_fake;
    QUrl m_url;
};

// Tests that reach into the server: the fake, whose backend is at hand.
class RemoteClientFakeServerTest : public ::testing::Test {
protected:
    // As in the other fixture, a server that does not start ends the test before its body.
    void SetUp() override { ASSERT_TRUE(m_server.start()); }

    std::shared_ptr<CloudServices> client() { return remoteClient(m_server.url()); }

    // Clients keep the address they were built with, so a test that stops and starts this server
    // relies on it coming back at the same one.
    QuiblyServerFake m_server;
};

// Two clients on one store stand for two runs of the app. The first signs up and fills the store,
// the second is signed in from it and signs out, and the first, still holding the ended session,
// has to find that out from the server.
TEST_P(RemoteClientTest, sessionIsKeptAcrossRunsAndEndsWhereTheServerEndsIt)
{
    auto store = std::make_shared<MemorySessionStore>();
    auto first = client(store);
    const AuthUser user = await(first->auth().createUser("kept@example.com", password));
    // The store may be written after the sign-up has returned; the second client must not be built
    // before there is a session for it to read.
    ASSERT_TRUE(waitUntil([&] { return store->session.has_value(); }));
    EXPECT_FALSE(store->session->contains(password));

    // The next run is signed in from its first state on, before asking the server anything.
    auto next = client(store);
    // Keeps every reported state, because the first one matters: a signed-out state before the
    // restored user would be a failure even if the user followed.
    QList<std::optional<AuthUser>> states;
    next->auth().addStateListener([&](const std::optional<AuthUser>& state) { states.append(state); });
    ASSERT_TRUE(waitUntil([&] { return !states.isEmpty(); }));
    EXPECT_EQ(states.first(), user);
    EXPECT_EQ(next->auth().currentUser(), user);
    // A local user object alone proves little; this write succeeds only if the server accepts the
    // restored session.
    await(next->db().setDocument("users", user.uid, { { "n", 1 } }));

    // Signing out there ends the shared session on the server: this client finds out on its
    // next request and reports itself signed out.
    QList<std::optional<AuthUser>> firstStates;
    // Added before the sign-out, so the change cannot slip by. The list may begin with the
    // signed-in state, which is why the last entry is the one waited for.
    first->auth().addStateListener([&](const std::optional<AuthUser>& state) { firstStates.append(state); });
    // There is nothing to await here, so the emptied store is the first sign that the sign-out has
    // got under way.
    next->auth().signOut();
    ASSERT_TRUE(waitUntil([&] { return !store->session.has_value(); }));
    // Requests keep their order: once this is answered, so is the sign-out before it.
    EXPECT_EQ(codeOf(next->db().getDocument("users", user.uid)), CloudError::permissionDenied);
    // The codes tell the two clients apart: the one that signed out asks as nobody and is denied,
    // while this one still presents the ended session and is told that it is not authenticated.
    EXPECT_EQ(codeOf(first->db().getDocument("users", user.uid)), CloudError::unauthenticated);
    ASSERT_TRUE(waitUntil([&] { return !firstStates.isEmpty() && !firstStates.last().has_value(); }));
    EXPECT_FALSE(first->auth().currentUser());
}

// Creates one account, signs out, and then provokes each failure in turn. Domain and code must
// arrive as the server gave them, since callers choose their reaction by the code.
TEST_P(RemoteClientTest, authFailuresKeepTheirCodes)
{
    auto services = client();
    Authentication& auth = services->auth();
    await(auth.createUser("taken@example.com", password));
    // Signed out first, so that the check for no current user after the loop shows that none of
    // the failed calls signed anybody in.
    auth.signOut();
    struct Case {
        const char* name;
        // A function rather than a task, so each request starts in its own turn of the loop and
        // under its own trace.
        std::function<QCoro::Task<AuthUser>()> call;
        int code;
    };
    const std::vector<Case> cases = {
        { "sign-up, malformed", [&] { return auth.createUser("no-at-sign", password); }, CloudError::invalidEmail },
        { "sign-up, short password", [&] { return auth.createUser("new@example.com", "12345"); },
            CloudError::weakPassword },
        { "sign-up, in use", [&] { return auth.createUser("taken@example.com", password); },
            CloudError::emailAlreadyInUse },
        { "sign-in, no account", [&] { return auth.signIn("nobody@example.com", password); },
            CloudError::userNotFound },
        { "sign-in, wrong password", [&] { return auth.signIn("taken@example.com", "wrong one"); },
            CloudError::wrongPassword },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty optional means that the call succeeded; the assertion has to come before the
        // error is dereferenced.
        const auto error = failureOf(c.call());
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain(), CloudError::authDomain);
        EXPECT_EQ(error->code(), c.code);
        EXPECT_FALSE(error->localizedDescription().isEmpty());
    }
    EXPECT_FALSE(auth.currentUser());
    // Stands outside the table because its task does not yield an AuthUser, which the type of
    // Case::call demands.
    EXPECT_EQ(codeOf(auth.sendPasswordReset("nobody@example.com")), CloudError::userNotFound);
}

// One dead address, five calls. The same lost connection must show up in the domain of the service
// that was called: as networkError from authentication and as unavailable from the others.
TEST(RemoteClientUnreachableTest, anUnreachableServerFailsInEachServicesDomain)
{
    // A port that was just free: nothing answers there.
    QTcpServer probe;
    // Without a port argument the system picks a free one.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    // The port has to be read before close(), because a closed QTcpServer reports port 0.
    const QUrl url(QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort()));
    probe.close();
    auto services = remoteClient(url);

    const auto auth = failureOf(services->auth().signIn("a@example.com", password));
    ASSERT_TRUE(auth);
    EXPECT_EQ(auth->domain(), CloudError::authDomain);
    EXPECT_EQ(auth->code(), CloudError::networkError);
    // Holds the outcome, not the call: the requests run one after another while the list below is
    // being built, and the loop only compares.
    struct Case {
        const char* name;
        std::optional<CloudError> error;
        QString domain;
    };
    const std::vector<Case> cases = {
        { "read", failureOf(services->db().getDocument("users", "u")), CloudError::databaseDomain },
        { "write", failureOf(services->db().setDocument("users", "u", {})), CloudError::databaseDomain },
        { "upload", failureOf(services->storage().upload("a.jpg", "x", "image/jpeg")), CloudError::storageDomain },
        { "function", failureOf(services->functions().call("f", {})), CloudError::functionsDomain },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.error);
        EXPECT_EQ(c.error->domain(), c.domain);
        EXPECT_EQ(c.error->code(), CloudError::unavailable);
    }
}

// Registers a function on the fake's own backend and calls it through the client, once for a value
// and once for an error, to show that both cross the connection whole.
TEST_F(RemoteClientFakeServerTest, functionsReturnValuesAndFailuresWithTheirDetails)
{
    // Returns its argument unchanged unless the key "fail" is present; the key's value is not
    // looked at.
    m_server.backend().functions().registerFunction("echo", [](local::FunctionContext&, const ValueMap& data) {
        if (data.contains("fail"))
            throw CloudError::functions(CloudError::failedPrecondition, "not now", ValueMap { { "why", qint64(7) } });
        return Value(data);
    });
    auto services = client();
    await(services->auth().createUser("f@example.com", password));
    // 2^60 lies beyond 2^53, the point from which a double no longer holds every integer, and the
    // list mixes a fraction with text. The comparison below fails if the encoding changes any of
    // them.
    const ValueMap data { { "n", qint64(1) << 60 }, { "list", ValueList { 1.5, "x" } } };
    EXPECT_EQ(await(services->functions().call("echo", data)), Value(data));

    const auto error = failureOf(services->functions().call("echo", { { "fail", true } }));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), CloudError::functionsDomain);
    EXPECT_EQ(error->code(), CloudError::failedPrecondition);
    EXPECT_EQ(error->localizedDescription(), "not now");
    // The details are structured data and must come back as a map with an integer, not as text
    // folded into the description.
    EXPECT_EQ(error->details(), Value(ValueMap { { "why", qint64(7) } }));
}

// Uploads a file, reads it back over plain HTTP from the address the server gives out, and deletes
// it. The space in the file name makes the address depend on correct escaping.
TEST_P(RemoteClientTest, filesRoundTripThroughTheServersAddress)
{
    auto services = client();
    await(services->auth().createUser("files@example.com", password));
    FileStorage& storage = services->storage();
    // The literal has 14 characters; the length 15 takes in its closing zero byte too. Together
    // with the leading bytes, which are not valid UTF-8, this shows up any step that treats the
    // content as text.
    const QByteArray bytes("\xff\xd8\xff logo bytes", 15);
    await(storage.upload("team_logos/T 1.jpg", bytes, "image/jpeg"));
    const QUrl url = await(storage.downloadUrl("team_logos/T 1.jpg"));
    // The address must lead back to the host and port the client itself uses, or the client could
    // not be sure to reach the file.
    EXPECT_EQ(url.host(), m_url.host());
    EXPECT_EQ(url.port(), m_url.port());

    // The address is read with the session's token.
    QNetworkAccessManager network;
    QNetworkRequest request(url);
    // This request bypasses the client, so the token has to be added by hand. Dereferencing it
    // relies on the sign-up above having opened a session.
    request.setRawHeader("Authorization", "Bearer " + services->remoteBackend()->token()->toUtf8());
    QNetworkReply* reply = network.get(request);
    ASSERT_TRUE(waitUntil([&] { return reply->isFinished(); }));
    EXPECT_EQ(reply->readAll(), bytes);
    EXPECT_EQ(reply->header(QNetworkRequest::ContentTypeHeader).toString(), "image/jpeg");
    // The manager owns the reply and would free it at the end of the test; this releases it as
    // soon as control returns to the event loop.
    reply->deleteLater();

    await(storage.deleteFile("team_logos/T 1.jpg"));
    EXPECT_EQ(codeOf(storage.downloadUrl("team_logos/T 1.jpg")), CloudError::notFound);
    // Four shapes of path that must be refused: empty, absolute, with a parent step, and with an
    // empty segment.
    for (const char* path : { "", "/abs.jpg", "a/../b.jpg", "a//b.jpg" }) {
        SCOPED_TRACE(path);
        EXPECT_EQ(codeOf(storage.upload(path, bytes, "image/jpeg")), CloudError::invalidArgument);
    }
}

// The client tests hear from the fake what the server would answer to a method a path does not take.
TEST_P(RemoteClientTest, aMethodThePathDoesNotTakeIsAnswered405WithTheMethodsItTakes)
{
    struct Case {
        const char* method;
        const char* path;
        int status;
        // Compared as exact text, so the order and the ", " between methods count. Empty means
        // that no Allow header is expected.
        const char* allow;
    };
    // A known path with the wrong method gives 405 and lists what it takes, even for an invented
    // verb such as BREW. An unknown path gives 404 without a list, whatever the method.
    const Case cases[] = {
        { "GET", "/v1/documents/get", 405, "POST" },
        { "DELETE", "/v1/files/url", 405, "POST" },
        { "POST", "/v1/files/team_logos/T.jpg", 405, "DELETE, GET, PUT" },
        { "POST", "/v1/auth/session", 405, "GET" },
        { "BREW", "/v1/auth/sign-in", 405, "POST" },
        { "POST", "/v1/documents/nothing", 404, "" },
        { "GET", "/v1/auth/", 404, "" },
    };
    QNetworkAccessManager network;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        QUrl url = m_url;
        url.setPath(QString::fromLatin1(c.path));
        // sendCustomRequest takes any verb, so one call serves all rows. The requests carry no
        // token, so the expected statuses must come before any demand for a session.
        QNetworkReply* reply = network.sendCustomRequest(QNetworkRequest(url), c.method, QByteArray("{}"));
        ASSERT_TRUE(waitUntil([&] { return reply->isFinished(); }));
        EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), c.status);
        // rawHeader() returns an empty array for an absent header, which compares equal to the
        // empty text of the 404 rows.
        EXPECT_EQ(reply->rawHeader("Allow"), QByteArray(c.allow));
        reply->deleteLater();
    }
}

// Follows one listener through an outage by counting snapshots: the first on subscribing, the
// second after the reconnect, the third for a later write. Each wait asks for the exact count, so
// a repeated snapshot would fail the test too.
TEST_F(RemoteClientFakeServerTest, listenersComeBackAfterTheServerRestarts)
{
    auto listening = client();
    // A client and account of its own, so what the listener hears has come through the server and
    // not from its own client's writes.
    auto writing = client();
    await(listening->auth().createUser("listen@example.com", password));
    await(writing->auth().createUser("write@example.com", password));
    await(writing->db().setDocument("teams", "T", { { "name", "before" } }));

    CloudTestSupport::Recorder<DocumentSnapshot> recorder;
    ListenerRegistration registration = listening->db().addDocumentListener("teams", "T", recorder.callback());
    ASSERT_TRUE(waitUntil([&] { return recorder.snapshots.size() == 1; }));
    remote::RemoteListenerChannel& channel = listening->remoteBackend()->listeners();
    ASSERT_TRUE(channel.isConnected());

    m_server.stop();
    // Without this wait the old connection could still count as connected, and the wait after the
    // restart would pass before any reconnect.
    ASSERT_TRUE(waitUntil([&] { return !channel.isConnected(); }));
    // Changed while the server was down (as through another instance): the fresh first
    // snapshot after the reconnect brings it.
    local::Actor actor { .uid = listening->auth().currentUser()->uid, .email = {} };
    // Goes straight to the backend because the server is not listening. The update also relies on
    // the document having survived stop().
    m_server.backend().core().write(
        actor, { { WriteOperation::Kind::update, "teams", "T", {}, { { "name", "while down" } } } });
    // Let a few reconnect attempts fail against the closed port.
    TestUtils::pause(300);
    ASSERT_TRUE(m_server.start());
    ASSERT_TRUE(waitUntil([&] { return channel.isConnected(); }));
    ASSERT_TRUE(waitUntil([&] { return recorder.snapshots.size() == 2; }));
    EXPECT_EQ(recorder.snapshots[1].data, (ValueMap { { "name", "while down" } }));

    // The writing client made no request during the outage; its session must still be good after
    // the restart.
    await(writing->db().updateDocument("teams", "T", { { "name", "after" } }));
    ASSERT_TRUE(waitUntil([&] { return recorder.snapshots.size() == 3; }));
    EXPECT_EQ(recorder.snapshots[2].data, (ValueMap { { "name", "after" } }));
    // The outage is the channel's own business: the listener's callback must not have heard of it
    // as an error.
    EXPECT_TRUE(recorder.errors.isEmpty());
    registration.remove();
}

// Here the first client already has a live listener when the second, sharing its session, signs
// out. A write by a third client makes the server look at that listener again, which is how the
// first client learns of the end.
TEST(RemoteClientSessionTest, aListeningClientLearnsThatItsSessionEndedElsewhere)
{
    ServerTestSupport::TestServer server;
    const QUrl url(QStringLiteral("http://127.0.0.1:%1").arg(server.port()));
    auto store = std::make_shared<MemorySessionStore>();
    auto first = remoteClient(url, store);
    await(first->auth().createUser("shared@example.com", password));
    ASSERT_TRUE(waitUntil([&] { return store->session.has_value(); }));
    auto second = remoteClient(url, store);
    // The sign-out below needs a session to end, so the second client must first have finished
    // reading it from the store.
    await(second->remoteBackend()->waitUntilRestored());
    // Built without the shared store and with its own account, so it can go on writing after the
    // shared session has ended.
    auto writer = remoteClient(url);
    await(writer->auth().createUser("writer@example.com", password));
    await(writer->db().setDocument("teams", "T", { { "name", "A" } }));

    CloudTestSupport::Recorder<DocumentSnapshot> recorder;
    ListenerRegistration registration = first->db().addDocumentListener("teams", "T", recorder.callback());
    ASSERT_TRUE(waitUntil([&] { return recorder.snapshots.size() == 1; }));
    QList<std::optional<AuthUser>> states;
    first->auth().addStateListener([&](const std::optional<AuthUser>& state) { states.append(state); });

    second->auth().signOut();
    // The answer to this request also shows that the sign-out sent before it has been dealt with,
    // so the update below meets a session that is already gone.
    EXPECT_EQ(codeOf(second->db().getDocument("teams", "T")), CloudError::permissionDenied);
    // The next change the server reads for the listener finds its session gone: the client
    // signs out without a request of its own, and the listener waits instead of failing.
    await(writer->db().updateDocument("teams", "T", { { "name", "B" } }));
    ASSERT_TRUE(waitUntil([&] { return !first->auth().currentUser(); }));
    // Waited for separately, since the state listener may be called later than currentUser()
    // changes.
    ASSERT_TRUE(waitUntil([&] { return !states.isEmpty() && !states.last(); }));
    EXPECT_TRUE(recorder.errors.isEmpty());
    // Still only the snapshot with "A": the change to "B" must not reach a listener whose session
    // has ended.
    EXPECT_EQ(recorder.snapshots.size(), 1);
    registration.remove();
}

// Unlike the test before, the first client opens its listener connection only after the session
// has ended, so the connection itself is refused and no listener is running to be told.
TEST(RemoteClientSessionTest, aRefusedListenerConnectionWithADeadSessionSignsOut)
{
    ServerTestSupport::TestServer server;
    const QUrl url(QStringLiteral("http://127.0.0.1:%1").arg(server.port()));
    auto store = std::make_shared<MemorySessionStore>();
    auto first = remoteClient(url, store);
    await(first->auth().createUser("shared@example.com", password));
    ASSERT_TRUE(waitUntil([&] { return store->session.has_value(); }));
    auto second = remoteClient(url, store);
    await(second->remoteBackend()->waitUntilRestored());
    second->auth().signOut();
    // Makes sure that the server has handled the sign-out before the first client tries to
    // connect.
    EXPECT_EQ(codeOf(second->db().getDocument("teams", "T")), CloudError::permissionDenied);

    // The server refuses the upgrade; the client asks why and learns the session is gone.
    ListenerRegistration registration = first->db().addDocumentListener(
        "teams", "T", [](const std::optional<DocumentSnapshot>&, const std::optional<CloudError>&) {});
    ASSERT_TRUE(waitUntil([&] { return !first->auth().currentUser(); }));
    EXPECT_FALSE(first->remoteBackend()->listeners().isConnected());
    registration.remove();
}

// The parameter becomes the last part of the test name, as in
// Servers/RemoteClientTest.authFailuresKeepTheirCodes/Fake. GoogleTest accepts only letters,
// digits and underscores there, and no name twice.
INSTANTIATE_TEST_SUITE_P(
    Servers, RemoteClientTest, ::testing::Values("QuiblyServer", "Fake"), [](const auto& info) { return info.param; });

// Runs the server as a separate process and kills it, so whatever is to survive has to be found
// again by the new process: the account, both sessions and the document.
TEST(RemoteClientServerProcessTest, listenersComeBackAfterTheServerIsKilledAndRestarted)
{
    QuiblyServerProcess server;
    // The process's output goes into the failure message, the only clue here to why it did not
    // start.
    ASSERT_TRUE(server.start()) << server.output().toStdString();
    auto listening = remoteClient(server.url());
    auto writing = remoteClient(server.url());
    // One account on two clients: its own user document is what the real access rules let it
    // read and write.
    const AuthUser user = await(listening->auth().createUser("listen@example.com", password));
    await(writing->auth().signIn("listen@example.com", password));
    const ValueMap before { { "uid", user.uid }, { "email", "listen@example.com" }, { "name", "before" } };
    await(writing->db().setDocument("users", user.uid, before));

    CloudTestSupport::Recorder<DocumentSnapshot> recorder;
    ListenerRegistration registration = listening->db().addDocumentListener("users", user.uid, recorder.callback());
    ASSERT_TRUE(waitUntil([&] { return recorder.snapshots.size() == 1; }));
    remote::RemoteListenerChannel& channel = listening->remoteBackend()->listeners();

    server.kill();
    // The drop must be seen first, or the wait for the new connection could be satisfied by the
    // old one.
    ASSERT_TRUE(waitUntil([&] { return !channel.isConnected(); }));
    ASSERT_TRUE(server.start()) << server.output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return channel.isConnected(); }, 10000));

    // The sessions outlived the crash; the listener hears writes made after it.
    await(writing->db().updateDocument("users", user.uid, { { "name", "after" } }));
    // The document did not change during the outage, so the reconnect must add no snapshot of its
    // own: the second one has to be the write above.
    ASSERT_TRUE(waitUntil([&] { return recorder.snapshots.size() == 2; }));
    // The update named only "name"; the other two fields must still be there.
    EXPECT_EQ(recorder.snapshots[1].data,
        (ValueMap { { "uid", user.uid }, { "email", "listen@example.com" }, { "name", "after" } }));
    EXPECT_TRUE(listening->auth().currentUser());
    registration.remove();
}

} // namespace
