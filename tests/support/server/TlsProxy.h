#pragma once

#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

// Debian's nginx as a TLS reverse proxy in front of quibly-server instances on this machine,
// with the site configuration README.md shows operators, read from README.md itself (only the
// instances' ports, the listen address, the certificate and the log file are this machine's),
// and a throw-away self-signed certificate for "localhost" and 127.0.0.1. Runs in the
// foreground of a child process; stopped on destruction.
class TlsProxy final {
public:
    explicit TlsProxy(QList<quint16> instancePorts);
    ~TlsProxy();

    // Makes the certificate, writes the configuration, starts nginx and waits until it accepts
    // connections; false (with the reason in error()) when any step fails.
    bool start();
    // https://localhost:<port>
    QUrl url() const;
    // The certificate a client must trust to talk to the proxy (PEM).
    QString certificatePath() const;
    QString error() const { return m_error; }
    // What nginx said so far (its error log), for a failing test's message.
    QString output();

private:
    bool makeCertificate();
    bool writeConfiguration();

    QList<quint16> m_instancePorts;
    QTemporaryDir m_folder;
    QProcess m_nginx;
    quint16 m_port = 0;
    QString m_error;
    QString m_output;
};
