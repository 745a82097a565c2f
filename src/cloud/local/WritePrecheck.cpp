#include "cloud/local/WritePrecheck.h"

#include "cloud/DocumentFields.h"
#include "cloud/local/DocumentStore.h"
#include "cloud/local/RuleFields.h"
#include "cloud/local/ValueCodec.h"
#include "common/AppConstants.h"
#include "common/MailAddress.h"

#include <algorithm>

namespace cloud::local {

using namespace RuleFields;
namespace Collection = AppConstants::FirestoreCollection;

WritePrecheck::WritePrecheck(DocumentStore& store, const Actor& actor, const QList<WriteOperation>& batch)
    : m_store(store)
    , m_actor(actor)
    , m_batch(batch)
{
}

bool WritePrecheck::mayPass()
{
    return std::all_of(
        m_batch.cbegin(), m_batch.cend(), [this](const WriteOperation& write) { return mayPass(write); });
}

bool WritePrecheck::mayPass(const WriteOperation& write)
{
    // Past its reading budget the precheck lets the batch on to the transaction, whose own
    // byte budget stops it: what the precheck reads stays bounded whatever the batch names.
    if (m_loadedBytes > maxLoadedBytes)
        return true;
    if (write.collection == Collection::users)
        return mayWriteUser(write);
    if (write.collection == Collection::teams)
        return mayWriteTeam(write);
    // The other collections with rules are judged on the batch alone; the rest are closed.
    return write.collection == Collection::invitations || write.collection == Collection::mail
        || write.collection == Collection::feedbacks;
}

bool WritePrecheck::mayWriteUser(const WriteOperation& write)
{
    // Nobody deletes a user's document; an account writes its own, or an administrator the
    // document of a member of its team. The rules judge what the batch leaves: a document
    // removed and set again is an update, judged on the set.
    if (write.kind == WriteOperation::Kind::remove)
        return isWrittenAgain(write);
    const QString uid = m_actor.uid.value_or(QString());
    if (write.id == uid)
        return true;
    const std::optional<QString> teamId = text(stored(Collection::users, write.id), DocumentFields::User::teamId);
    return teamId && isAdmin(stored(Collection::teams, *teamId), uid);
}

bool WritePrecheck::mayWriteTeam(const WriteOperation& write)
{
    // Teams are never deleted by a client (a team removed and set again is an update); a new
    // one is judged by the rules on what it lists.
    if (write.kind == WriteOperation::Kind::remove)
        return isWrittenAgain(write);
    const std::optional<ValueMap>& team = stored(Collection::teams, write.id);
    return !team || isMember(team, m_actor.uid.value_or(QString())) || answersInvitationTo(write.id);
}

bool WritePrecheck::answersInvitationTo(const QString& teamId)
{
    if (!m_actor.email)
        return false;
    return std::any_of(m_batch.cbegin(), m_batch.cend(), [&](const WriteOperation& write) {
        if (write.collection != Collection::invitations)
            return false;
        const std::optional<ValueMap>& invitation = stored(Collection::invitations, write.id);
        // The address by its key, as the rules compare it: this only turns away what cannot pass.
        const std::optional<QString> email = text(invitation, DocumentFields::Invitation::email);
        return text(invitation, DocumentFields::Invitation::teamId) == teamId && email
            && MailAddress::key(*email) == MailAddress::key(*m_actor.email)
            && text(invitation, DocumentFields::Invitation::status) == QLatin1String("pending");
    });
}

bool WritePrecheck::isWrittenAgain(const WriteOperation& remove)
{
    // The batch's last write to the document decides whether it is left in place; found in
    // one pass over the batch, however many removes it holds.
    if (m_lastWrites.isEmpty()) {
        for (const WriteOperation& write : m_batch)
            m_lastWrites.insert(write.collection + QLatin1Char('/') + write.id, write.kind);
    }
    return m_lastWrites.value(remove.collection + QLatin1Char('/') + remove.id) != WriteOperation::Kind::remove;
}

const std::optional<ValueMap>& WritePrecheck::stored(const QString& collection, const QString& id)
{
    const QString key = collection + QLatin1Char('/') + id;
    auto found = m_stored.find(key);
    if (found == m_stored.end()) {
        found = m_stored.insert(key, m_store.load(collection, id));
        m_loadedBytes += *found ? ValueCodec::encodedSize(**found) : 0;
    }
    return *found;
}

} // namespace cloud::local
