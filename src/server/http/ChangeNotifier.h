#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace server {

// A changed document; an empty collection stands for "anything may have changed" (changes
// were missed while the change feed reconnected).
struct DocumentKey {
    QString collection;
    QString id;
};

// Hands the keys of committed changes to every listener of this instance: writes made here,
// and (through the database's change feed) writes made by other instances. Thread-safe;
// listeners run on the publishing thread and must only schedule work.
class ChangeNotifier final {
public:
    using Listener = std::function<void(const QList<DocumentKey>& keys)>;

    int addListener(Listener listener);
    void removeListener(int handle);
    void publish(const QList<DocumentKey>& keys);

    // Hears that the sessions of an account changed (signed out, disabled, a new password, a
    // sign-in that ended the oldest); an empty account stands for every account (notices were
    // missed). The listener connections check their session again.
    using SessionListener = std::function<void(const QString& account)>;
    int addSessionListener(SessionListener listener);
    void removeSessionListener(int handle);
    void publishSessionChange(const QString& account);

private:
    std::mutex m_mutex;
    // Shared, so a publish copies pointers rather than the listeners themselves.
    std::map<int, std::shared_ptr<const Listener>> m_listeners;
    std::map<int, std::shared_ptr<const SessionListener>> m_sessionListeners;
    int m_nextHandle = 1;
};

} // namespace server
