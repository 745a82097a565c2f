#pragma once

#include "cloud/WriteBatch.h"
#include "cloud/local/Actor.h"

namespace cloud::local {

class DocumentStore;

// What an account could ever be allowed to write, judged on the stored documents before the
// batch takes any lock. The access rules still judge every write after the batch ran; this
// only turns away, without a lock, the writes no state of the batch could make pass, so a
// stranger's batch never holds another account's or team's document while it waits to be
// refused. Only for the app's rules and a signed-in, untrusted account.
class WritePrecheck final {
public:
    WritePrecheck(DocumentStore& store, const Actor& actor, const QList<WriteOperation>& batch);

    // The stored documents it reads at most (their stored size, added up).
    static constexpr qint64 maxLoadedBytes = 4 * 1024 * 1024;

    // False when some write of the batch can never pass the rules.
    bool mayPass();

private:
    bool mayPass(const WriteOperation& write);
    bool mayWriteUser(const WriteOperation& write);
    bool mayWriteTeam(const WriteOperation& write);
    // Whether the batch answers a pending invitation of the actor's own into the team.
    bool answersInvitationTo(const QString& teamId);
    // Whether a later write of the batch leaves the removed document in place.
    bool isWrittenAgain(const WriteOperation& remove);
    // Reads outside the batch's transaction: no row lock is taken.
    const std::optional<ValueMap>& stored(const QString& collection, const QString& id);

    DocumentStore& m_store;
    const Actor& m_actor;
    const QList<WriteOperation>& m_batch;
    QHash<QString, std::optional<ValueMap>> m_stored;
    QHash<QString, WriteOperation::Kind> m_lastWrites;
    qint64 m_loadedBytes = 0;
};

} // namespace cloud::local
