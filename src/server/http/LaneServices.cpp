#include "server/http/LaneServices.h"

#include "common/AppConstants.h"

namespace server {

LaneServices::LaneServices(StoreSet stores, const Options& options)
    : m_stores(std::move(stores))
    , m_documents(*m_stores.documents, options.maxDocumentBytes)
    , m_core(std::make_unique<cloud::local::BackendCore>(
          m_documents, m_functions, options.clock, cloud::local::AccessRules(options.accessMode)))
    , m_accounts(std::make_unique<cloud::local::AccountManager>(
          *m_stores.accounts, options.passwordCost, options.clock, options.hashSlots))
    , m_hasher(options.passwordCost, options.hashSlots)
{
}

std::shared_ptr<void> LaneServices::countingClientMail(const cloud::local::Actor& writer)
{
    if (!m_stores.admitMail)
        return nullptr;
    const QString uid = writer.uid.value_or(QString());
    m_documents.setCreateHook(AppConstants::FirestoreCollection::mail, [this, uid](const QString&) {
        // Read in the write's transaction: the team the writer belongs to as the mail is queued.
        QString team;
        if (const auto user = m_documents.load(AppConstants::FirestoreCollection::users, uid)) {
            const auto found = user->find(QStringLiteral("teamId"));
            if (found != user->end() && found->string())
                team = *found->string();
        }
        m_stores.admitMail(team.isEmpty() ? QStringLiteral("user:") + uid : team, 1);
    });
    return std::shared_ptr<void>(nullptr, [this](void*) { m_documents.setCreateHook({}, {}); });
}

std::optional<cloud::local::Actor> LaneServices::actorFor(const QString& token)
{
    if (token.isEmpty())
        return cloud::local::Actor {};
    const std::optional<cloud::AuthUser> user = m_accounts->userForSession(token);
    if (!user)
        return std::nullopt;
    // The e-mail of the account itself: the invitation rules match on it.
    return cloud::local::Actor { user->uid, user->email };
}

} // namespace server
