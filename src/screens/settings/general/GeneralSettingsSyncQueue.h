#pragma once

#include <QCoro/QCoroTask>

#include <QObject>

#include <functional>
#include <memory>

// Sends the synced settings to the cloud one write at a time. Each write reads the settings
// when it starts, so requests made while one is in flight fold into a single follow-up write
// of the latest state: the last write to land always carries the last edit, which concurrent
// writes (one per keystroke) could not promise.
class GeneralSettingsSyncQueue final : public QObject {
    Q_OBJECT

public:
    using Write = std::function<QCoro::Task<>()>;

    explicit GeneralSettingsSyncQueue(Write write, QObject* parent = nullptr);
    ~GeneralSettingsSyncQueue() override;

    // Starts a write now, or after the one in flight. Never blocks, never throws.
    void request();

    bool isWriting() const { return m_writing; }

signals:
    // The queue is empty again (tests wait for it).
    void idle();

private:
    QCoro::Task<> drain();

    Write m_write;
    bool m_writing = false;
    bool m_pending = false;
    // Cleared when the queue goes away, so a write that finishes afterwards touches nothing.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
