#pragma once

#include "server/http/ChangeIndex.h"

#include <QList>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace server {

// Hands the keys of committed changes to the listeners of this instance that listen to them:
// writes made here, and (through the database's change feed) writes made by other instances.
// A change costs in proportion to the listeners of what it changed (ChangeIndex), not to the
// connections open. Thread-safe; listeners run on the publishing thread and must only schedule
// work.
class ChangeNotifier final {
public:
    using Listener = std::function<void(const QList<DocumentKey>& keys)>;

    // A new listener hears nothing until its interests are set.
    int addListener(Listener listener);
    void setInterests(int handle, const std::vector<ChangeInterest>& interests);
    void removeListener(int handle);
    void publish(const QList<DocumentKey>& keys);

    // Hears that the sessions of `account` changed (signed out, disabled, a new password, a
    // sign-in that ended the oldest); publishing an empty account stands for every account
    // (notices were missed). The listener connections check their session again.
    using SessionListener = std::function<void()>;
    int addSessionListener(const QString& account, SessionListener listener);
    void removeSessionListener(int handle);
    void publishSessionChange(const QString& account);

private:
    struct SessionEntry {
        QString account;
        std::shared_ptr<const SessionListener> listener;
    };

    std::mutex m_mutex;
    // Shared, so a publish copies pointers rather than the listeners themselves.
    std::unordered_map<int, std::shared_ptr<const Listener>> m_listeners;
    ChangeIndex m_index;
    std::map<int, SessionEntry> m_sessionListeners;
    std::unordered_multimap<QString, int> m_sessionsByAccount;
    int m_nextHandle = 1;
    // The most listeners open since memory was last given back (removeListener).
    std::size_t m_peakListeners = 0;
};

} // namespace server
