#pragma once

#include "cloud/WriteBatch.h"
#include "cloud/local/FileRules.h"
#include "cloud/local/RuleContext.h"

namespace cloud {
class Query;
struct DocumentSnapshot;
} // namespace cloud

namespace cloud::local {

// Who may do what, in one place: the security boundary of both backends. Each collection has
// its own rules (UserRules, TeamRules, ...); a collection without rules is closed. Writes are
// judged once per document on its state before and after the whole batch. The backend's own
// trusted code passes every rule; nobody signed out passes any.
class AccessRules final {
public:
    enum class Mode {
        app, // the rules of Quibly's collections
        signedIn, // every signed-in account may do everything: only for tests of the document model
    };

    explicit AccessRules(Mode mode = Mode::app);

    // `data`: the document as stored (nullopt when missing).
    bool mayRead(const RuleContext& context, const QString& collection, const QString& id,
        const std::optional<ValueMap>& data) const;
    bool mayQuery(const RuleContext& context, const Query& query) const;
    bool mayWrite(const RuleContext& context, const DocumentChange& change) const;
    bool mayUseFile(const RuleContext& context, const QString& path, FileAccess access) const;
    bool mayCall(const Actor& actor, const QString& function) const;
    // Before the batch takes any lock: false when some write of it can never pass mayWrite
    // (WritePrecheck). True does not allow anything; mayWrite still judges every write.
    bool mayAttempt(DocumentStore& store, const Actor& actor, const QList<WriteOperation>& batch) const;

    // The team whose member and administrator lists decide, besides the watched document itself,
    // whether `actor` may read `snapshot` (a user's document read by a teammate, an invitation
    // read by the team's administrators), or the results of `query`; empty when no team does.
    // A listener reads again when that team changes: access can end without the watched
    // document changing, when the reader is taken off the team.
    static QString decidingTeam(const Actor& actor, const DocumentSnapshot& snapshot);
    static QString decidingTeam(const Query& query);

private:
    // Decided before any collection rule: the trusted backend, nobody, or the open mode.
    std::optional<bool> settled(const Actor& actor) const;

    Mode m_mode;
};

} // namespace cloud::local
