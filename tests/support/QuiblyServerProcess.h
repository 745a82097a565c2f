#pragma once

#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

// The real quibly-server as a child process on 127.0.0.1, over an SQLite file in a temporary
// folder that outlives the process (or the store `storeArguments` name, e.g. a database URL),
// so a test can kill it (SIGKILL, as a crash) and start it again on the same port with the same
// data. Password hashing at the test cost and no request limits worth the name; `moreArguments`
// go last.
class QuiblyServerProcess final {
public:
    explicit QuiblyServerProcess(QStringList storeArguments = {}, QStringList moreArguments = {});
    ~QuiblyServerProcess();

    // Starts the server (on the port of the previous run, if any) and waits until it listens.
    bool start();
    void kill();

    QUrl url() const;
    // The running server's process id (0 when none runs): for a test that stops it for a moment.
    qint64 processId() const { return m_process.processId(); }
    // Where the last run's complaints went, for a failing test's message.
    QString output() const { return m_output; }

private:
    QTemporaryDir m_folder;
    QStringList m_storeArguments;
    QStringList m_moreArguments;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_output;
};
