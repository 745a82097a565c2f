#pragma once

#include <QString>

namespace server {

// A changed document; an empty collection stands for "anything may have changed" (changes
// were missed while the change feed reconnected).
struct DocumentKey {
    QString collection;
    QString id;
};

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

} // namespace server
