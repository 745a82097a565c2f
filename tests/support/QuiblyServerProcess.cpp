/*
 * Runs the server binary as a child process and reports it started only when it answers as ready.
 * start() learns the port from the process output, then polls the readiness endpoint over HTTP.
 * The port and the store arguments stay in the object across kill(), so a later start() comes back
 * at the same address with the same data.
 */
#include "support/QuiblyServerProcess.h"

#include "support/TestUtils.h"

#include <QRegularExpression>
#include <QTcpSocket>

namespace {

QString serverBinary()
{
    return qEnvironmentVariable("QUIBLY_TEST_BINARY_DIR") + QStringLiteral("/src/server/quibly-server");
}

} // namespace

QuiblyServerProcess::QuiblyServerProcess(QStringList storeArguments, QStringList moreArguments)
    : m_storeArguments(std::move(storeArguments))
    , m_moreArguments(std::move(moreArguments))
{
    if (m_storeArguments.isEmpty())
        m_storeArguments = { QStringLiteral("--sqlite"), m_folder.filePath(QStringLiteral("server.db")) };
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

QuiblyServerProcess::~QuiblyServerProcess()
{
    kill();
}

bool QuiblyServerProcess::start()
{
    m_output.clear();
    // On the first run m_port is 0; the port read from the output below replaces it, and later
    // runs ask for that one.
    m_process.start(serverBinary(),
        m_storeArguments
            + QStringList { QStringLiteral("--port"), QString::number(m_port), QStringLiteral("--password-cost"),
                QStringLiteral("minimal"), QStringLiteral("--requests-per-second"), QStringLiteral("100000"),
                QStringLiteral("--request-burst"), QStringLiteral("100000"), QStringLiteral("--sign-ins-per-minute"),
                QStringLiteral("100000"), QStringLiteral("--reset-requests-per-hour"), QStringLiteral("100000") }
            + m_moreArguments);
    static const QRegularExpression listening(QStringLiteral("listening on [^\\s]+:(\\d+)"));
    // The wait also ends when the process exits, so a failed launch does not use up the 20
    // seconds. The output is therefore matched again below to tell the two outcomes apart.
    const bool started = TestUtils::waitUntil(
        [&] {
            m_output += QString::fromUtf8(m_process.readAll());
            return listening.match(m_output).hasMatch() || m_process.state() == QProcess::NotRunning;
        },
        20000);
    const QRegularExpressionMatch match = listening.match(m_output);
    if (!started || !match.hasMatch())
        return false;
    m_port = match.captured(1).toUShort();
    // Listeners are refused until the instance hears its database.
    return TestUtils::waitUntil([&] {
        QTcpSocket probe;
        probe.connectToHost(QStringLiteral("127.0.0.1"), m_port);
        if (!probe.waitForConnected(1000))
            return false;
        probe.write("GET /readyz HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        QByteArray answer;
        // The request asks the server to close the connection, which ends this loop; otherwise one
        // second of silence does.
        while (probe.waitForReadyRead(1000))
            answer += probe.readAll();
        return answer.startsWith("HTTP/1.1 200");
    });
}

void QuiblyServerProcess::kill()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    // Waits for the exit, so that a following start() finds the process object free.
    m_process.waitForFinished(5000);
}

QUrl QuiblyServerProcess::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
}
