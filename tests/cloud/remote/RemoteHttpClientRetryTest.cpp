// The remote client's answer to a lost answer: which failures make it send a request again,
// and how often.
#include "cloud/remote/RemoteHttpClient.h"
#include "cloud/wire/WireJson.h"
#include "cloud/wire/WirePaths.h"
#include "support/cloud/CloudTestSupport.h"

#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

using namespace cloud;
using CloudTestSupport::failureOf;
using TestUtils::await;

namespace {

// A server that gives every request the same answer (or none) and counts the requests.
class CannedServer final {
public:
    // `answer` empty: the connection is closed once the request is in, without a word.
    explicit CannedServer(QByteArray answer)
        : m_answer(std::move(answer))
    {
        // No port is given, so the system picks a free one, which url() reads back.
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            // One signal may stand for several waiting connections, so all of them are taken.
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                // Each connection has its own buffer, because a request may arrive in pieces. The
                // handler's copy of the pointer keeps it alive as long as the connection's slot.
                auto request = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
                    request->append(socket->readAll());
                    const qsizetype headerEnd = request->indexOf("\r\n\r\n");
                    // Searches a lower-cased copy, since header names ignore case, and cuts from
                    // the original at the same position; 15 is the length of "content-length:".
                    // From "Content-Length: 13" this yields 13, the size of the body the test
                    // sends.
                    const qsizetype length = request->mid(request->toLower().indexOf("content-length:") + 15)
                                                 .split('\r')
                                                 .value(0)
                                                 .trimmed()
                                                 .toLongLong();
                    // Waits for the blank line and the whole body; the 4 counts the bytes of the
                    // blank line's "\r\n\r\n". With a 13 byte body the request is complete at
                    // headerEnd + 17 bytes.
                    if (headerEnd < 0 || request->size() < headerEnd + 4 + length)
                        return;
                    // Counted only when complete, so a connection that never delivered its request
                    // does not distort the number.
                    ++requests;
                    socket->write(m_answer);
                    // Closes only after pending bytes have been written, so the answer is not cut
                    // short.
                    socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort())); }

    int requests = 0;

private:
    QByteArray m_answer;
    QTcpServer m_server;
};

// Builds a complete response around the body. The length is computed, so httpAnswer(200, "{}")
// announces 2 bytes, and "Connection: close" matches the server's habit of hanging up after each
// answer.
QByteArray httpAnswer(int status, const QByteArray& body)
{
    return "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: application/json\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// An error answer in the server's own words.
QByteArray described(CloudError::Code code)
{
    // This JSON error body is what sets the server's own answer apart from a proxy's HTML page
    // with the same status.
    const CloudError error(CloudError::databaseDomain, code, QStringLiteral("Said by the server."));
    return QJsonDocument(QJsonObject { { "error", wire::WireJson::fromError(error) } }).toJson(QJsonDocument::Compact);
}

// Sends one request per row to a fresh canned server and compares both the final error and the
// number of requests that arrived.
TEST(RemoteHttpClientRetryTest, onlyALostAnswerToARepeatableRequestIsAskedForAgain)
{
    struct Case {
        const char* what;
        QByteArray answer;
        bool repeatable;
        // The exact number expected, or lostInTransit where only a lower bound can be given.
        int requests;
        int code; // 0: success
    };
    // A connection closed without a word may be tried once more by Qt's own HTTP stack, whatever
    // the method: for POSTs too, which only the idempotency key makes harmless.
    const int lostInTransit = -3;
    // The two kinds of 503 show the rule: the proxy's page leaves open what became of the request,
    // so it is sent three times, while the server's described error is a real answer and is final
    // after one. A 500 is not repeated, nor is a 502 when the request is not repeatable.
    const std::vector<Case> cases = {
        { "success", httpAnswer(200, "{}"), true, 1, 0 },
        { "closed without an answer", QByteArray(), true, lostInTransit, CloudError::unavailable },
        { "a proxy's 502", httpAnswer(502, "<html>Bad Gateway</html>"), true, 3, CloudError::unavailable },
        { "a proxy's 503", httpAnswer(503, "<html>Unavailable</html>"), true, 3, CloudError::unavailable },
        { "a proxy's 504", httpAnswer(504, "<html>Timeout</html>"), true, 3, CloudError::deadlineExceeded },
        { "the server's own unavailable", httpAnswer(503, described(CloudError::unavailable)), true, 1,
            CloudError::unavailable },
        { "the server's own aborted", httpAnswer(409, described(CloudError::aborted)), true, 1, CloudError::aborted },
        { "a proxy's 500", httpAnswer(500, "<html>Error</html>"), true, 1, CloudError::internal },
        { "a proxy's 502 to a request without a key", httpAnswer(502, "<html>Bad Gateway</html>"), false, 1,
            CloudError::unavailable },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new server for each row, so its count starts at zero.
        CannedServer server(c.answer);
        // The two delays go with the three requests expected above: the first try and two repeats.
        // One millisecond each keeps the test quick.
        remote::RemoteHttpClient client(server.url(), std::chrono::milliseconds(TestUtils::generousWaitMs), {},
            { std::chrono::milliseconds(1), std::chrono::milliseconds(1) });
        remote::RemoteRequest request;
        request.path = wire::WirePaths::documentsWrite;
        request.body = R"({"writes":[]})";
        request.errorDomain = CloudError::databaseDomain;
        request.repeatable = c.repeatable;
        // Code 0 marks the success row, where the body must come through untouched.
        if (c.code == 0) {
            EXPECT_EQ(await(client.send(request)), QByteArray("{}"));
        } else {
            const std::optional<CloudError> error = failureOf(client.send(request));
            ASSERT_TRUE(error);
            EXPECT_EQ(error->code(), c.code);
        }
        // Qt's own repeats may add to the client's three, so more are accepted here, but not
        // fewer.
        if (c.requests == lostInTransit)
            EXPECT_GE(server.requests, 3);
        else
            EXPECT_EQ(server.requests, c.requests);
    }
}

} // namespace
