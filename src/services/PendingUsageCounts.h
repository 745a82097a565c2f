#pragma once

#include "cloud/WriteBatch.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// One reply's use that the server has not confirmed yet. Each of its two writes is decided
// once, with its idempotency key, and sent exactly as decided until the server confirms it:
// a repeat of a write that did arrive is then answered without being counted twice.
struct PendingUsageCount {
    struct Write {
        QString key;
        QList<cloud::WriteOperation> operations;
        // The log line once the server confirmed it, worded with the values it was decided on.
        QString confirmedLog;
    };

    QString id;
    QString uid;
    // The team the user belonged to at the reply; nothing outside a team.
    std::optional<QString> teamId;
    QDateTime at;
    // Decided, not yet confirmed; nothing while not decided yet.
    std::optional<Write> personal;
    bool personalDone = false;
    std::optional<Write> team;
    bool teamDone = false;

    bool isDone() const { return personalDone && (teamDone || !teamId); }
};

// The uses waiting to be counted, in the order of the replies, kept in a file (mode 0600) so
// that they outlive the app when the server stays out of reach. Without a file they live in
// memory only. A file that cannot be read is set aside and the list starts empty: a use lost
// that way is not worth a start-up that fails.
class PendingUsageCounts final {
public:
    PendingUsageCounts() = default;

    // The file of the process: "pending-usage.json" in the app's data folder.
    static QString defaultPath();

    // Reads `path` (missing: empty) and writes every later change to it.
    void useFile(const QString& path);

    const QList<PendingUsageCount>& counts() const { return m_counts; }
    std::optional<PendingUsageCount> find(const QString& id) const;
    bool contains(const QString& id) const { return find(id).has_value(); }

    void append(const PendingUsageCount& count);
    // Stores the count's new state under its id; nothing when it is gone.
    void update(const PendingUsageCount& count);
    void remove(const QString& id);

private:
    void save() const;

    QString m_path;
    QList<PendingUsageCount> m_counts;
};
