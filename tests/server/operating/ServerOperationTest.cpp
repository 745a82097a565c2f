// Running quibly-server as an operator does: started from the shipped settings file, stopped
// with SIGTERM while a listener is open and a request is still being sent, and sent SIGHUP.
#include "support/ServerTestClient.h"
#include "support/TestUtils.h"
#include "support/smtp/SmtpSink.h"

#include <QFile>
#include <QNetworkRequest>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QWebSocket>

#include <gtest/gtest.h>

#include <csignal>

namespace {

QString databaseUrl()
{
    return qEnvironmentVariable("QUIBLY_TEST_DATABASE_URL");
}

// The real program on a free port; its output is kept for the test to read.
class ServerProgram {
public:
    explicit ServerProgram(const QProcessEnvironment& environment, const QStringList& arguments = {})
    {
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(qEnvironmentVariable("QUIBLY_TEST_BINARY_DIR") + QStringLiteral("/src/server/quibly-server"),
            QStringList { QStringLiteral("--port"), QStringLiteral("0") } + arguments);
        static const QRegularExpression listening(QStringLiteral("listening on [^\\s]+:(\\d+)"));
        TestUtils::waitUntil([&] {
            read();
            return listening.match(m_output).hasMatch() || m_process.state() == QProcess::NotRunning;
        });
        m_port = listening.match(m_output).captured(1).toUShort();
        // Listeners are refused until the instance hears its database.
        if (m_port != 0)
            TestUtils::waitUntil([&] {
                return ServerTestClient::request(m_port, QStringLiteral("GET"), QStringLiteral("/readyz")).status
                    == 200;
            });
    }
    ~ServerProgram()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }

    quint16 port() const { return m_port; }
    QString output()
    {
        read();
        return m_output;
    }
    void signal(int number) { ::kill(pid_t(m_process.processId()), number); }
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    // The exit code once the program ended within the generous wait; -1 otherwise.
    int exitCode()
    {
        if (!TestUtils::waitUntil([&] { return !running(); }))
            return -1;
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }

private:
    void read() { m_output += QString::fromUtf8(m_process.readAll()); }

    QProcess m_process;
    QString m_output;
    quint16 m_port = 0;
};

QProcessEnvironment baseEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& name : environment.keys()) {
        if (name.startsWith(QLatin1String("QUIBLY_SERVER_")) || name.startsWith(QLatin1String("QUIBLY_SMTP_")))
            environment.remove(name);
    }
    environment.insert(QStringLiteral("QUIBLY_SERVER_PASSWORD_COST"), QStringLiteral("minimal"));
    return environment;
}

QString signUp(quint16 port, const QString& email)
{
    return ServerTestClient::post(port, QStringLiteral("/v1/auth/sign-up"),
        { { QStringLiteral("email"), email }, { QStringLiteral("password"), QStringLiteral("secret1") } })
        .json()
        .value(QStringLiteral("token"))
        .toString();
}

class ServerOperationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (databaseUrl().isEmpty())
            GTEST_SKIP() << "QUIBLY_TEST_DATABASE_URL is not set (run through ctest or with-postgres.sh)";
    }
};

// The file an operator copies to /etc/quibly-server, with its placeholders filled in as the
// README says (and the relay pointed at the test's sink), starts the server, and its sender's
// display name reaches the mail.
TEST_F(ServerOperationTest, theShippedSettingsFileStartsTheServer)
{
    QFile example(
        qEnvironmentVariable("QUIBLY_TEST_SOURCE_DIR") + QStringLiteral("/data/server/quibly-server.env.example"));
    ASSERT_TRUE(example.open(QIODevice::ReadOnly));
    SmtpSink sink;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString passwordFile = folder.filePath(QStringLiteral("smtp-password"));
    QFile password(passwordFile);
    ASSERT_TRUE(password.open(QIODevice::WriteOnly));
    password.write("relay-secret\n");
    password.close();
    ASSERT_TRUE(QFile::setPermissions(passwordFile, QFile::ReadOwner | QFile::WriteOwner));

    // What the operator edits; everything else stays as shipped.
    const QHash<QString, QString> filledIn { { QStringLiteral("QUIBLY_DATABASE_URL"), databaseUrl() },
        { QStringLiteral("QUIBLY_SMTP_HOST"), QStringLiteral("127.0.0.1") } };
    QProcessEnvironment environment = baseEnvironment();
    QStringList shipped;
    for (const QByteArray& rawLine : example.readAll().split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        ASSERT_GT(equals, 0) << line.toStdString();
        const QString name = line.left(equals);
        QString value = line.mid(equals + 1);
        // As systemd's EnvironmentFile= reads it.
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
            value = value.mid(1, value.size() - 2);
        shipped << name;
        environment.insert(name, filledIn.value(name, value));
    }
    EXPECT_TRUE(shipped.contains(QStringLiteral("QUIBLY_SMTP_SENDER")));
    // The sink speaks no TLS: as a relay on this machine, plain SMTP is allowed.
    environment.insert(QStringLiteral("QUIBLY_SMTP_SECURITY"), QStringLiteral("none"));
    environment.insert(QStringLiteral("QUIBLY_SMTP_PORT"), QString::number(sink.port()));
    // As the unit hands the password over.
    environment.insert(QStringLiteral("QUIBLY_SMTP_PASSWORD_FILE"), passwordFile);

    ServerProgram server(environment);
    ASSERT_NE(server.port(), 0) << server.output().toStdString();
    ASSERT_FALSE(signUp(server.port(), QStringLiteral("operator@example.com")).isEmpty());
    ASSERT_TRUE(TestUtils::waitUntil([&] { return !sink.messages().isEmpty(); })) << server.output().toStdString();
    const SmtpSink::Message mail = sink.messages().first();
    EXPECT_EQ(mail.header("From").toStdString(), "\"Quibly\" <quibly@example.com>");
    EXPECT_EQ(mail.from.toStdString(), "quibly@example.com");
    ASSERT_EQ(sink.logins().size(), 1);
    EXPECT_TRUE(sink.logins().first().endsWith(QLatin1String(":relay-secret")));
}

// SIGTERM: the listener hears 1001 (going away) and can reconnect elsewhere at once, the request
// still being sent is answered, and the log says what was done. SIGHUP before it changes nothing.
TEST_F(ServerOperationTest, sigtermDrainsAndSighupIsIgnored)
{
    ServerProgram server(baseEnvironment(),
        { QStringLiteral("--database-url"), databaseUrl(), QStringLiteral("--drain-timeout"), QStringLiteral("60") });
    ASSERT_NE(server.port(), 0) << server.output().toStdString();
    const QString token = signUp(server.port(), QStringLiteral("drain@example.com"));
    ASSERT_FALSE(token.isEmpty());

    server.signal(SIGHUP);
    EXPECT_EQ(ServerTestClient::request(server.port(), QStringLiteral("GET"), QStringLiteral("/healthz")).status, 200);
    EXPECT_TRUE(server.running());

    QWebSocket listener;
    QNetworkRequest upgrade(QUrl(QStringLiteral("ws://127.0.0.1:%1/v1/listen").arg(server.port())));
    upgrade.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    listener.open(upgrade);
    ASSERT_TRUE(TestUtils::waitUntil([&] { return listener.state() == QAbstractSocket::ConnectedState; }));

    // A sign-in whose body is only half sent.
    const QByteArray body = R"({"email":"drain@example.com","password":"secret1"})";
    QTcpSocket request;
    request.connectToHost(QStringLiteral("127.0.0.1"), server.port());
    ASSERT_TRUE(request.waitForConnected(TestUtils::generousWaitMs));
    request.write("POST /v1/auth/sign-in HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                  "Content-Length: "
        + QByteArray::number(body.size()) + "\r\n\r\n" + body.left(10));
    ASSERT_TRUE(request.waitForBytesWritten(TestUtils::generousWaitMs));
    // The instance accepts connections in the order they came: once a later one is answered,
    // this one is the instance's (a connection still in the queue would go with the socket).
    ASSERT_EQ(ServerTestClient::request(server.port(), QStringLiteral("GET"), QStringLiteral("/healthz")).status, 200);

    server.signal(SIGTERM);
    ASSERT_TRUE(TestUtils::waitUntil([&] { return listener.state() == QAbstractSocket::UnconnectedState; }))
        << server.output().toStdString();
    EXPECT_EQ(listener.closeCode(), QWebSocketProtocol::CloseCodeGoingAway);

    request.write(body.mid(10));
    QByteArray answer;
    TestUtils::waitUntil([&] {
        answer += request.readAll();
        return answer.contains("\r\n\r\n") && answer.endsWith('}');
    });
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200")) << answer.toStdString();
    EXPECT_TRUE(answer.toLower().contains("connection: close")) << answer.toStdString();

    EXPECT_EQ(server.exitCode(), 0);
    const QString log = server.output();
    EXPECT_TRUE(log.contains(QLatin1String("SIGHUP ignored"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QLatin1String("SIGTERM: draining"))) << log.toStdString();
    // (The probe's connection may still count: its answer is out, its end not yet seen.)
    EXPECT_TRUE(log.contains(QRegularExpression(QStringLiteral("1 listeners told to go away, [12] requests in flight "
                                                               "answered, 0 cut"))))
        << log.toStdString();
}

} // namespace
