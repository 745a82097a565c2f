#include "support/server/TlsProxy.h"

#include "support/TestUtils.h"

#include <QFile>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

// The site README.md shows operators for /etc/nginx/sites-enabled/quibly: read from the README
// itself, so that what the test runs and what operators copy are one text. Empty (with the
// reason in `error`) when it cannot be found.
QString readmeSite(QString& error)
{
    QFile readme(qEnvironmentVariable("QUIBLY_TEST_SOURCE_DIR") + QStringLiteral("/README.md"));
    if (!readme.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read README.md (QUIBLY_TEST_SOURCE_DIR)");
        return {};
    }
    const QString text = QString::fromUtf8(readme.readAll());
    const QRegularExpression block(QStringLiteral(R"(sites-enabled/quibly`:\s*```nginx\n(.*?)```)"),
        QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = block.match(text);
    if (!match.hasMatch()) {
        error = QStringLiteral("README.md shows no nginx configuration for sites-enabled/quibly");
        return {};
    }
    return match.captured(1);
}

bool accepts(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(1000);
}

} // namespace

TlsProxy::TlsProxy(QList<quint16> instancePorts)
    : m_instancePorts(std::move(instancePorts))
{
    m_nginx.setProcessChannelMode(QProcess::MergedChannels);
}

TlsProxy::~TlsProxy()
{
    if (m_nginx.state() == QProcess::NotRunning)
        return;
    m_nginx.terminate();
    if (!m_nginx.waitForFinished(10000))
        m_nginx.kill();
    m_nginx.waitForFinished(5000);
}

QString TlsProxy::output()
{
    m_output += QString::fromUtf8(m_nginx.readAll());
    return m_output;
}

QUrl TlsProxy::url() const
{
    return QUrl(QStringLiteral("https://localhost:%1").arg(m_port));
}

QString TlsProxy::certificatePath() const
{
    return m_folder.filePath(QStringLiteral("proxy.crt"));
}

bool TlsProxy::makeCertificate()
{
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"),
        { QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
            QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
            QStringLiteral("/CN=localhost"), QStringLiteral("-addext"),
            QStringLiteral("subjectAltName=DNS:localhost,IP:127.0.0.1"), QStringLiteral("-keyout"),
            m_folder.filePath(QStringLiteral("proxy.key")), QStringLiteral("-out"), certificatePath() });
    if (openssl.waitForFinished(60000) && openssl.exitCode() == 0)
        return true;
    m_error = QStringLiteral("openssl: ") + QString::fromUtf8(openssl.readAll()) + openssl.errorString();
    return false;
}

bool TlsProxy::writeConfiguration()
{
    QString site = readmeSite(m_error);
    if (site.isEmpty())
        return false;
    QString upstream;
    for (const quint16 port : m_instancePorts)
        // A test stops the instances in turn quicker than nginx would try a failed one again
        // (fail_timeout): max_fails=0 lets it try every instance on every request.
        upstream += QStringLiteral("    server 127.0.0.1:%1 max_fails=0;\n").arg(port);
    const QString folder = m_folder.path();
    // Only what ties the operator's site to one machine changes: the instances, the address, the
    // certificate and the log file. Each must be found exactly once, or the README's
    // configuration took a shape this test no longer understands.
    const struct {
        const char* what;
        QRegularExpression pattern;
        QString replacement;
    } local[] = {
        { "the upstream instances", QRegularExpression(QStringLiteral(R"(upstream quibly \{[^}]*\})")),
            QStringLiteral("upstream quibly {\n%1}").arg(upstream) },
        { "the listen address", QRegularExpression(QStringLiteral(R"(listen\s+443\s)")),
            QStringLiteral("listen 127.0.0.1:%1 ").arg(m_port) },
        { "the certificate", QRegularExpression(QStringLiteral(R"(ssl_certificate\s+[^;]+;)")),
            QStringLiteral("ssl_certificate %1;").arg(certificatePath()) },
        { "the certificate's key", QRegularExpression(QStringLiteral(R"(ssl_certificate_key\s+[^;]+;)")),
            QStringLiteral("ssl_certificate_key %1/proxy.key;").arg(folder) },
        { "the access log", QRegularExpression(QStringLiteral(R"(access_log\s+/[^\s;]+)")),
            QStringLiteral("access_log %1/access.log").arg(folder) },
    };
    for (const auto& change : local) {
        if (site.count(change.pattern) != 1) {
            m_error = QStringLiteral("README.md's nginx configuration: %1 not found once").arg(change.what);
            return false;
        }
        site.replace(change.pattern, change.replacement);
    }
    // Every path inside the folder, so that nginx runs as any user.
    const QString configuration = QStringLiteral(R"(daemon off;
pid %1/nginx.pid;
error_log stderr warn;
events { worker_connections 256; }
http {
    access_log off;
    client_body_temp_path %1/body;
    proxy_temp_path %1/proxy;
    fastcgi_temp_path %1/fastcgi;
    uwsgi_temp_path %1/uwsgi;
    scgi_temp_path %1/scgi;
%2
}
)")
                                      .arg(folder, site);
    QFile file(m_folder.filePath(QStringLiteral("nginx.conf")));
    if (file.open(QIODevice::WriteOnly) && file.write(configuration.toUtf8()) == configuration.toUtf8().size())
        return true;
    m_error = QStringLiteral("cannot write nginx.conf");
    return false;
}

bool TlsProxy::start()
{
    m_port = freePort();
    if (!m_folder.isValid() || !makeCertificate() || !writeConfiguration())
        return false;
    // nginx is in /usr/sbin, which a user's PATH may lack.
    m_nginx.start(QStringLiteral("/usr/sbin/nginx"),
        { QStringLiteral("-p"), m_folder.path(), QStringLiteral("-e"), QStringLiteral("stderr"), QStringLiteral("-c"),
            m_folder.filePath(QStringLiteral("nginx.conf")) });
    const bool listening = TestUtils::waitUntil(
        [&] { return m_nginx.state() == QProcess::NotRunning || accepts(m_port); }, TestUtils::generousWaitMs);
    if (listening && m_nginx.state() == QProcess::Running)
        return true;
    m_error = QStringLiteral("nginx: ") + output() + m_nginx.errorString();
    return false;
}
