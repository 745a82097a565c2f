#pragma once

#include "server/http/ChangeNotifier.h"

#include <QString>

#include <mutex>
#include <vector>

namespace server {

// The changes one listener subscription must hear of: its own key (a document, or a query's
// whole collection), and the team whose lists decided whether the account may read it.
struct ChangeInterest {
    QString collection;
    QString documentId; // empty for a query
    // The team whose lists decided the last read (AccessRules::decidingTeam): a change to it
    // may end the account's access.
    QString decidingTeam;
    // While a read runs, any team: that read may have seen a team before its change, and its
    // own deciding team is not known yet.
    bool reading = false;

    bool covers(const DocumentKey& key) const;
};

// The interests of one listener connection, kept where the thread that publishes changes can
// ask them: only a change one of them covers is handed over to the connection, so a write
// costs the connections that care about it, not every connection of the instance.
class InterestSet final {
public:
    void assign(std::vector<ChangeInterest> interests);
    bool coversAny(const QList<DocumentKey>& keys) const;

private:
    mutable std::mutex m_mutex;
    std::vector<ChangeInterest> m_interests;
};

} // namespace server
