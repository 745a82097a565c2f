// The listener channel against a scripted server: which listener errors end a listener, and
// which only make the channel ask again (the server's database restarting must not leave the app
// with a dead listener until it is restarted).
#include "cloud/remote/RemoteListenerChannel.h"
#include "cloud/wire/WireJson.h"
#include "support/TestUtils.h"
#include "support/cloud/CloudTestSupport.h"

#include <QJsonDocument>
#include <QWebSocket>
#include <QWebSocketServer>

#include <gtest/gtest.h>

using namespace cloud;
using TestUtils::waitUntil;

namespace {

// Answers each subscribe with the next scripted reply: an error of the given code, or (when the
// script is spent) a snapshot of the document.
class ScriptedListenServer {
public:
    // The codes are used up in order, one for each subscribe.
    explicit ScriptedListenServer(QList<int> errorCodes)
        : m_errors(std::move(errorCodes))
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QWebSocketServer::newConnection, [this] {
            QWebSocket* socket = m_server.nextPendingConnection();
            // The handler captures the server object and the socket, so each reply goes out on the
            // connection its request came in on.
            QObject::connect(socket, &QWebSocket::textMessageReceived,
                [this, socket](const QString& text) { answer(socket, text); });
        });
    }

    // The scripted server does not look at the path; the port is the one the system chose in the
    // constructor.
    QUrl url() const { return QUrl(QStringLiteral("ws://127.0.0.1:%1/v1/listen").arg(m_server.serverPort())); }
    int subscribes = 0;

private:
    // Messages of other types are neither counted nor answered, so whatever else the channel sends
    // leaves the script in step.
    void answer(QWebSocket* socket, const QString& text)
    {
        const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
        if (message.value(QStringLiteral("type")).toString() != QLatin1String("subscribe"))
            return;
        ++subscribes;
        // The id is sent back as received, because it is what ties the reply to a listener on the
        // channel's side.
        QJsonObject reply { { QStringLiteral("id"), message.value(QStringLiteral("id")) } };
        // Each error is taken off the list as it is sent. With one scripted code the first
        // subscribe gets the error and the second the snapshot.
        if (!m_errors.isEmpty()) {
            reply.insert(QStringLiteral("type"), QStringLiteral("error"));
            reply.insert(QStringLiteral("error"),
                wire::WireJson::fromError(
                    CloudError::database(CloudError::Code(m_errors.takeFirst()), QStringLiteral("scripted"))));
        } else {
            reply.insert(QStringLiteral("type"), QStringLiteral("snapshot"));
            reply.insert(QStringLiteral("document"),
                wire::WireJson::fromSnapshot(
                    DocumentSnapshot { QStringLiteral("teams"), QStringLiteral("T"), true, ValueMap { { "n", 1 } } }));
        }
        socket->sendTextMessage(QString::fromUtf8(QJsonDocument(reply).toJson(QJsonDocument::Compact)));
    }

    QWebSocketServer m_server { QStringLiteral("scripted"), QWebSocketServer::NonSecureMode };
    QList<int> m_errors;
};

struct ErrorCase {
    const char* name;
    QList<int> errors;
    // True if the first error must reach the callback and finish the listener; false if the
    // channel has to keep it to itself and subscribe again.
    bool ends;
};

class RemoteListenerChannelTest : public ::testing::TestWithParam<ErrorCase> { };

// Adds one listener and waits for whichever outcome the row expects. A refusal must be reported
// once and not retried; a passing failure must stay hidden until the snapshot arrives.
TEST_P(RemoteListenerChannelTest, onlyARefusalEndsAListener)
{
    const ErrorCase& row = GetParam();
    ScriptedListenServer server(row.errors);
    remote::RemoteOptions options;
    // Delays this short let even the row with five failures in a row finish quickly.
    options.reconnectInitialDelay = std::chrono::milliseconds(10);
    options.reconnectMaximumDelay = std::chrono::milliseconds(40);
    // The token is always at hand, so only the scripted replies decide the outcome. The two
    // callbacks are of no interest here and do nothing.
    remote::RemoteListenerChannel channel(
        server.url(), options, [] { return std::optional<QString>(QStringLiteral("token")); }, [](const QString&) {},
        [](const QString&) {});

    CloudTestSupport::Recorder<DocumentSnapshot> recorder;
    ListenerRegistration registration = channel.addDocumentListener("teams", "T", recorder.callback());
    if (row.ends) {
        ASSERT_TRUE(waitUntil([&] { return recorder.errors.size() == 1; }));
        EXPECT_EQ(recorder.errors[0].code(), row.errors[0]);
        EXPECT_TRUE(recorder.snapshots.isEmpty());
        // One subscribe means that the channel had not asked again by the time the error was
        // reported.
        EXPECT_EQ(server.subscribes, 1);
    } else {
        ASSERT_TRUE(waitUntil([&] { return recorder.snapshots.size() == 1; }));
        EXPECT_TRUE(recorder.errors.isEmpty());
        // One subscribe for each scripted error and one for the snapshot: five failures in a row
        // make six.
        EXPECT_EQ(server.subscribes, row.errors.size() + 1);
    }
    registration.remove();
}

// The passing codes describe a state of the server that may clear up, the others a refusal that
// asking again would only repeat. The case names end up in the test names, so they must be unique
// and free of spaces.
INSTANTIATE_TEST_SUITE_P(Codes, RemoteListenerChannelTest,
    ::testing::Values(ErrorCase { "databaseRestarting", { CloudError::unavailable }, false },
        ErrorCase { "severalPassingFailuresInARow",
            { CloudError::unavailable, CloudError::deadlineExceeded, CloudError::aborted, CloudError::unknown,
                CloudError::unavailable },
            false },
        ErrorCase { "rulesRefusal", { CloudError::permissionDenied }, true },
        ErrorCase { "overTheListenerLimit", { CloudError::resourceExhausted }, true },
        ErrorCase { "badRequest", { CloudError::invalidArgument }, true }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
