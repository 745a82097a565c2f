#pragma once

#include <QThread>
#include <QUrl>

#include <atomic>

class QTcpServer;
class QTcpSocket;

// A plain TCP relay on 127.0.0.1 in front of a server on this machine, for the case of an answer
// that never arrives: armed, it lets the next request through to the server and, as soon as the
// server starts to answer, cuts the client's connection instead of relaying the answer. The
// server has done the work; the client sees a connection closed without a word. Runs on a thread
// of its own, so a test may block on its requests.
//
// WebSocket connections (listeners) are relayed and never cut.
class AnswerDroppingProxy final {
public:
    explicit AnswerDroppingProxy(quint16 targetPort);
    ~AnswerDroppingProxy();
    AnswerDroppingProxy(const AnswerDroppingProxy&) = delete;
    AnswerDroppingProxy& operator=(const AnswerDroppingProxy&) = delete;

    // Listens on a free loopback port; false when none can be had.
    bool start();
    quint16 port() const { return m_port; }
    // http://127.0.0.1:<port>
    QUrl url() const;

    // The next `count` answers are dropped, each with its connection (replacing what was armed
    // before; 0 disarms).
    void dropNextAnswers(int count = 1) { m_armed = count; }
    // Answers dropped so far.
    int droppedAnswers() const { return m_dropped; }

private:
    void accept(QTcpSocket* client);
    // Takes one armed drop, if there is one.
    bool takeDrop();

    quint16 m_targetPort;
    quint16 m_port = 0;
    QThread m_thread;
    QTcpServer* m_server = nullptr;
    std::atomic<int> m_armed { 0 };
    std::atomic<int> m_dropped { 0 };
};
