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

private:
    std::mutex m_mutex;
    // Shared, so a publish copies pointers rather than the listeners themselves.
    std::map<int, std::shared_ptr<const Listener>> m_listeners;
    int m_nextHandle = 1;
};

} // namespace server
