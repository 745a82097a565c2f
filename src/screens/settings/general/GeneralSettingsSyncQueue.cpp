#include "screens/settings/general/GeneralSettingsSyncQueue.h"

#include "common/AppLog.h"

#include <exception>

GeneralSettingsSyncQueue::GeneralSettingsSyncQueue(Write write, QObject* parent)
    : QObject(parent)
    , m_write(std::move(write))
{
}

GeneralSettingsSyncQueue::~GeneralSettingsSyncQueue()
{
    *m_alive = false;
}

void GeneralSettingsSyncQueue::request()
{
    if (m_writing) {
        m_pending = true;
        return;
    }
    m_writing = true;
    drain();
}

QCoro::Task<> GeneralSettingsSyncQueue::drain()
{
    const std::shared_ptr<bool> alive = m_alive;
    // Copied: the queue may be gone when a write finishes.
    const Write write = m_write;
    bool again = true;
    while (again) {
        m_pending = false;
        try {
            co_await write();
        } catch (const std::exception& error) {
            // The write reports its own failures; this only keeps the queue going.
            if (*alive)
                appLog(QString::fromUtf8(error.what()));
        } catch (...) {
        }
        if (!*alive)
            co_return;
        again = m_pending;
    }
    m_writing = false;
    emit idle();
}
