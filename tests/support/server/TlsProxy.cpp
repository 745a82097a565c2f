#include "support/server/TlsProxy.h"

#include "support/TestUtils.h"

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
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
    QString upstream;
    for (const quint16 port : m_instancePorts)
        // A test stops the instances in turn quicker than nginx would try a failed one again
        // (fail_timeout): max_fails=0 lets it try every instance on every request.
        upstream += QStringLiteral("        server 127.0.0.1:%1 max_fails=0;\n").arg(port);
    const QString folder = m_folder.path();
    // The README's snippet, with every path inside the folder so that nginx runs as any user.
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
    upstream quibly {
%2    }
    server {
        listen 127.0.0.1:%3 ssl http2;
        server_name localhost;
        ssl_certificate     %1/proxy.crt;
        ssl_certificate_key %1/proxy.key;
        client_max_body_size 2m;
        location /v1/listen {
            proxy_pass http://quibly;
            proxy_http_version 1.1;
            proxy_set_header Upgrade $http_upgrade;
            proxy_set_header Connection "upgrade";
            proxy_set_header X-Forwarded-For $remote_addr;
            proxy_read_timeout 120s;
        }
        location /v1/ {
            proxy_pass http://quibly;
            proxy_set_header X-Forwarded-For $remote_addr;
        }
    }
}
)")
                                      .arg(folder, upstream, QString::number(m_port));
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
