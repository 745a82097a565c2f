#pragma once

#include <QCoro/QCoroTask>

#include <QObject>
#include <QString>

#include <chrono>

class QLocalServer;
class QLocalSocket;

// Keeps one Quibly per user and display. The first instance listens on a local socket; a later
// one connects, sends "raise" and is answered "exit", and the first emits raiseRequested.
class SingleInstanceGuard final : public QObject {
    Q_OBJECT

public:
    enum class Role {
        primary, // this process runs Quibly (and listens from now on)
        secondary, // another instance runs and was asked to raise its windows: exit
    };

    explicit SingleInstanceGuard(QString serverName = defaultServerName(), QObject* parent = nullptr);
    ~SingleInstanceGuard() override;

    // A socket in $XDG_RUNTIME_DIR named after the display, or, without a runtime folder, a
    // name in the temporary folder that carries the user id too.
    static QString defaultServerName();
    QString serverName() const { return m_serverName; }

    // Never fails: when no guard can be set up the process runs as primary, unguarded.
    QCoro::Task<Role> claim();

signals:
    void raiseRequested();

private:
    enum class Contact { none, answered };
    QCoro::Task<Contact> contactRunningInstance();
    bool listen();
    void onNewConnection();
    void onRequest(QLocalSocket* socket);

    QString m_serverName;
    QLocalServer* m_server = nullptr;
};
