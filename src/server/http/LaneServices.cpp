#include "server/http/LaneServices.h"

#include "common/AppConstants.h"
#include "server/mail/MailIntake.h"

namespace server {

LaneServices::LaneServices(StoreSet stores, const Options& options)
    : m_stores(std::move(stores))
    , m_documents(*m_stores.documents, options.maxDocumentBytes)
    , m_core(std::make_unique<cloud::local::BackendCore>(
          m_documents, m_functions, options.clock, cloud::local::AccessRules(options.accessMode), options.batchLimits))
    , m_accounts(std::make_unique<cloud::local::AccountManager>(
          *m_stores.accounts, options.passwordCost, options.clock, options.hashSlots))
    , m_idempotent(std::make_unique<IdempotentRequests>(m_stores.idempotency, *m_core))
    , m_hasher(options.passwordCost, options.hashSlots)
{
}

std::shared_ptr<void> LaneServices::queuingMail(const cloud::local::Actor& actor, MailSource source)
{
    if (!m_stores.chargeMail)
        return nullptr;
    // A transaction tried again creates the same ids again: each is taken in once, if it is
    // still there at the end.
    auto created = std::make_shared<QStringList>();
    m_documents.setCreateHook(AppConstants::FirestoreCollection::mail, [created](const QString& id) {
        if (!created->contains(id))
            created->append(id);
    });
    m_documents.setBeforeCommit([this, created, actor, source] { takeInMail(*created, actor, source); });
    return std::shared_ptr<void>(nullptr, [this](void*) {
        m_documents.setCreateHook({}, {});
        m_documents.setBeforeCommit({});
    });
}

void LaneServices::takeInMail(const QStringList& ids, const cloud::local::Actor& actor, MailSource source)
{
    const QString& mail = AppConstants::FirestoreCollection::mail;
    QStringList queued;
    QList<MailCharge> charges;
    for (const QString& id : ids) {
        const std::optional<cloud::ValueMap> document = m_documents.load(mail, id);
        if (!document)
            continue; // created and deleted again by the same request
        queued.append(id);
        charges.append(source == MailSource::client
                ? MailIntake::composeInvitationMail(m_documents, id, actor)
                : MailIntake::chargeOfBackendMail(*document, actor.uid.value_or(QString())));
    }
    if (charges.isEmpty())
        return;
    const QList<bool> admitted = m_stores.chargeMail(charges,
        source == MailSource::client ? PgMailOutbox::Overflow::refuse : PgMailOutbox::Overflow::dropPastRecipientLimit);
    for (qsizetype i = 0; i < queued.size(); ++i) {
        if (!admitted.value(i))
            m_documents.remove(mail, queued[i]);
    }
}

std::optional<cloud::local::Actor> LaneServices::actorFor(const QString& token)
{
    if (token.isEmpty())
        return cloud::local::Actor {};
    const std::optional<cloud::AuthUser> user = m_accounts->userForSession(token);
    if (!user)
        return std::nullopt;
    // The e-mail of the account itself: the invitation rules match on it.
    const bool verified = !m_stores.verifications || m_stores.verifications->isVerified(user->uid);
    return cloud::local::Actor { .uid = user->uid, .email = user->email, .emailVerified = verified };
}

} // namespace server
