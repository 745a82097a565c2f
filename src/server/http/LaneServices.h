#pragma once

#include "cloud/local/AccountManager.h"
#include "cloud/local/BackendCore.h"
#include "cloud/local/FunctionRegistry.h"
#include "server/mail/PasswordResets.h"
#include "server/store/FileStore.h"
#include "server/store/SizeLimitedDocumentStore.h"

#include <functional>
#include <memory>

namespace server {

// The stores one backend thread talks to (its own database connection), kept alive by `owner`.
struct StoreSet {
    cloud::local::DocumentStore* documents = nullptr;
    cloud::local::AccountStore* accounts = nullptr;
    FileStore* files = nullptr;
    // Null: this server sends no mail (no password reset, no hourly mail limit).
    PasswordResets* resets = nullptr;
    // Counts `adding` client e-mails against the team's hourly limit inside the open
    // transaction, or throws the refusal. Null: no limit.
    std::function<void(const QString& teamId, int adding)> admitMail;
    std::shared_ptr<void> owner;
};

// The backend logic over one thread's stores: the same BackendCore and AccountManager the
// embedded backend uses, so the server judges every request by the same rules. Used only on
// the thread that made it.
class LaneServices final {
public:
    struct Options {
        std::size_t maxDocumentBytes = 0;
        cloud::local::PasswordHasher::Cost passwordCost = cloud::local::PasswordHasher::Cost::interactive;
        cloud::local::BackendCore::Clock clock;
        // The app's rules; the open mode exists only for tests of the document model.
        cloud::local::AccessRules::Mode accessMode = cloud::local::AccessRules::Mode::app;
        // Where password hashes are computed, shared by every lane of the server.
        std::shared_ptr<cloud::local::HashSlots> hashSlots;
    };

    LaneServices(StoreSet stores, const Options& options);

    cloud::local::BackendCore& core() { return *m_core; }
    cloud::local::AccountManager& accounts() { return *m_accounts; }
    cloud::local::FunctionRegistry& functions() { return m_functions; }
    FileStore& files() { return *m_stores.files; }
    // Null when this server sends no mail.
    PasswordResets* resets() { return m_stores.resets; }
    // The accounts' hasher, over the server's hash slots.
    const cloud::local::PasswordHasher& passwordHasher() const { return m_hasher; }

    // While the returned guard lives, each "mail" document the writes create counts against the
    // hourly limit of the writer's team (users/<uid>.teamId; the account itself without one).
    // The server calls it around a client's writes only: its own mail is not limited.
    [[nodiscard]] std::shared_ptr<void> countingClientMail(const cloud::local::Actor& writer);

    // The account of a bearer token: nobody without a token; nullopt for a dead token.
    std::optional<cloud::local::Actor> actorFor(const QString& token);

private:
    StoreSet m_stores;
    SizeLimitedDocumentStore m_documents;
    cloud::local::FunctionRegistry m_functions;
    std::unique_ptr<cloud::local::BackendCore> m_core;
    std::unique_ptr<cloud::local::AccountManager> m_accounts;
    cloud::local::PasswordHasher m_hasher;
};

} // namespace server
