#pragma once

#include <QThreadPool>

#include <atomic>
#include <functional>
#include <mutex>

namespace cloud::local {

// Where password hashing runs when memory must stay bounded whatever arrives: each argon2
// computation takes tens of megabytes, so at most `count` run at once and at most `queue` more
// wait; beyond that a request is turned away at once instead of piling up. Thread-safe; shared
// by every PasswordHasher of a server.
class HashSlots final {
public:
    HashSlots(int count, int queue);
    ~HashSlots();

    HashSlots(const HashSlots&) = delete;
    HashSlots& operator=(const HashSlots&) = delete;

    // Runs `work` on one of the slots, or returns false (and runs nothing) when every slot and
    // every queue place is taken.
    bool tryStart(std::function<void()> work);

    // How many computations were started; lets tests see whether a request hashed at all.
    int started() const { return m_started.load(); }
    // Run on the worker thread before each computation (tests hold a slot busy with it).
    void setBeforeWork(std::function<void()> hook);

private:
    QThreadPool m_pool;
    int m_capacity;
    std::mutex m_mutex;
    int m_pending = 0;
    std::function<void()> m_beforeWork;
    std::atomic<int> m_started { 0 };
};

} // namespace cloud::local
