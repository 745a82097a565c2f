#pragma once

#include <QObject>

namespace cloud::remote {

// One step of a client's request order: the next request waits until this one is open.
class SequenceGate final : public QObject {
    Q_OBJECT

public:
    bool isOpen() const { return m_open; }

    // Opens the gate; the waiter resumes from the event loop, never inside this call.
    void open()
    {
        if (m_open)
            return;
        m_open = true;
        QMetaObject::invokeMethod(this, &SequenceGate::opened, Qt::QueuedConnection);
    }

signals:
    void opened();

private:
    bool m_open = false;
};

} // namespace cloud::remote
