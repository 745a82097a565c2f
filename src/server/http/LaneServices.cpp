/*
 * Joins one lane's stores to the backend logic and adds the checks that belong to a single
 * request. queuingMail and chargingFeedbacks set hooks on the same document store that m_core
 * writes through: one hook collects the ids of created documents, the other hands them to
 * takeInMail or chargeFeedbacks once the writes are done. The returned guard has to live until the
 * request has committed, because releasing it clears the hooks. actorFor works apart from this and
 * turns a token into an actor, from the session cache or else from the accounts.
 */
#include "server/http/LaneServices.h"

#include "cloud/DocumentFields.h"
#include "common/AppConstants.h"
#include "server/mail/MailIntake.h"

namespace server {

// The initializers read m_stores, not the parameter, which has been moved from by then. m_stores
// and m_documents must stay declared before the members built on them.
LaneServices::LaneServices(StoreSet stores, const Options& options)
    : m_stores(std::move(stores))
    , m_documents(*m_stores.documents, options.maxDocumentBytes)
    , m_core(std::make_unique<cloud::local::BackendCore>(
          m_documents, m_functions, options.clock, cloud::local::AccessRules(options.accessMode), options.batchLimits))
    , m_accounts(std::make_unique<cloud::local::AccountManager>(
          *m_stores.accounts, options.passwordCost, options.clock, options.hashSlots))
    , m_idempotent(std::make_unique<IdempotentRequests>(m_stores.idempotency, *m_core))
    , m_hasher(options.passwordCost, options.hashSlots)
    , m_sessions(options.sessions)
{
}

std::shared_ptr<void> LaneServices::queuingMail(const cloud::local::Actor& actor, MailSource source)
{
    if (!m_stores.chargeMail)
        return nullptr;
    // A transaction tried again creates the same ids again: each is taken in once, if it is
    // still there at the end.
    auto created = std::make_shared<QStringList>();
    m_documents.setHooks(AppConstants::FirestoreCollection::mail,
        { [created](const QString& id) {
             if (!created->contains(id))
                 created->append(id);
         },
            [this, created, actor, source] { takeInMail(*created, actor, source); } });
    // The pointer is null but the deleter still runs when the last copy goes, so the guard tests
    // as false even while its hooks are set. It captures this and must not outlive the lane.
    return std::shared_ptr<void>(
        nullptr, [this](void*) { m_documents.setHooks(AppConstants::FirestoreCollection::mail, {}); });
}

std::shared_ptr<void> LaneServices::chargingFeedbacks(const cloud::local::Actor& actor, const FeedbackQuota& quota)
{
    if (!m_stores.usage || !actor.uid)
        return nullptr; // nobody's writes the rules refuse anyway
    const QString& feedbacks = AppConstants::FirestoreCollection::feedbacks;
    // A set, since a transaction tried again creates the same ids again.
    auto created = std::make_shared<QSet<QString>>();
    // The uid and quota are copied into the hook, which runs after this method has returned.
    m_documents.setHooks(feedbacks,
        { [created](const QString& id) { created->insert(id); },
            [this, created, uid = *actor.uid, quota] { chargeFeedbacks(*created, uid, quota); } });
    return std::shared_ptr<void>(
        nullptr, [this](void*) { m_documents.setHooks(AppConstants::FirestoreCollection::feedbacks, {}); });
}

void LaneServices::chargeFeedbacks(const QSet<QString>& ids, const QString& uid, const FeedbackQuota& quota)
{
    const QString& feedbacks = AppConstants::FirestoreCollection::feedbacks;
    int created = 0;
    for (const QString& id : ids)
        created += m_documents.load(feedbacks, id) ? 1 : 0; // not when the same request deleted it again
    if (created == 0)
        return;
    const QString ownerField = cloud::DocumentFields::Feedback::userId;
    const AccountUsage::Usage used = m_stores.usage->lockedUsage(feedbacks, ownerField, uid, created);
    // Reaching a limit exactly is allowed: with perDay at 20, a recent count of 20 passes and 21
    // throws.
    if (used.recent > quota.perDay)
        throw cloud::CloudError::database(cloud::CloudError::resourceExhausted,
            QStringLiteral("This account has sent as much feedback as one day allows. Try again tomorrow."));
    if (used.bytes > quota.bytes)
        throw cloud::CloudError::database(cloud::CloudError::resourceExhausted,
            QStringLiteral("This account's feedback holds as many bytes as the server keeps for one account."));
    // Reached only when both limits hold, so a refused request records nothing here.
    m_stores.usage->keep(feedbacks, uid, created);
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
        // A client's mail is composed again in the store, by id; the document loaded above is read
        // only for a function's mail, where a missing uid becomes an empty string.
        charges.append(source == MailSource::client
                ? MailIntake::composeInvitationMail(m_documents, id, actor)
                : MailIntake::chargeOfBackendMail(*document, actor.uid.value_or(QString())));
    }
    if (charges.isEmpty())
        return;
    const QList<bool> admitted = m_stores.chargeMail(charges,
        source == MailSource::client ? PgMailOutbox::Overflow::refuse : PgMailOutbox::Overflow::dropPastRecipientLimit);
    // The answers match queued by position. value(i) gives false past the end, so a mail without
    // an answer is removed too: three mails answered with true, false keep only the first.
    for (qsizetype i = 0; i < queued.size(); ++i) {
        if (!admitted.value(i))
            m_documents.remove(mail, queued[i]);
    }
}

std::optional<cloud::local::Actor> LaneServices::actorFor(const QString& token)
{
    if (token.isEmpty())
        return cloud::local::Actor {};
    if (m_sessions) {
        if (std::optional<cloud::local::Actor> known = m_sessions->find(token))
            return known;
    }
    // Taken before the store is asked, so that remember() gets the generation the lookup started
    // from; taken afterwards, it would hide a change made in between.
    const quint64 generation = m_sessions ? m_sessions->generation() : 0;
    const std::optional<cloud::AuthUser> user = m_accounts->userForSession(token);
    // A dead token returns before remember(), so the next request with it asks the store again.
    if (!user)
        return std::nullopt;
    // The e-mail of the account itself: the invitation rules match on it.
    const bool verified = !m_stores.verifications || m_stores.verifications->isVerified(user->uid);
    const cloud::local::Actor actor { .uid = user->uid, .email = user->email, .emailVerified = verified };
    if (m_sessions)
        m_sessions->remember(token, actor, generation);
    return actor;
}

} // namespace server
