#include "server/http/LaneServices.h"

namespace server {

LaneServices::LaneServices(StoreSet stores, const Options& options)
    : m_stores(std::move(stores))
    , m_documents(*m_stores.documents, options.maxDocumentBytes)
    , m_core(std::make_unique<cloud::local::BackendCore>(m_documents, m_functions, options.clock,
                                                          cloud::local::AccessRules(options.accessMode)))
    , m_accounts(std::make_unique<cloud::local::AccountManager>(*m_stores.accounts, options.passwordCost, options.clock))
{
}

std::optional<cloud::local::Actor> LaneServices::actorFor(const QString& token)
{
    if (token.isEmpty())
        return cloud::local::Actor{};
    const std::optional<cloud::AuthUser> user = m_accounts->userForSession(token);
    if (!user)
        return std::nullopt;
    // The e-mail of the account itself: the invitation rules match on it.
    return cloud::local::Actor{user->uid, user->email};
}

} // namespace server
