#pragma once

#include "cloud/local/AccountManager.h"
#include "cloud/local/BackendCore.h"
#include "cloud/local/FunctionRegistry.h"
#include "server/http/IdempotentRequests.h"
#include "server/http/SessionCache.h"
#include "server/mail/EmailVerifications.h"
#include "server/mail/MailRateLimit.h"
#include "server/mail/PasswordResets.h"
#include "server/mail/PgMailOutbox.h"
#include "server/store/AccountUsage.h"
#include "server/store/FileStore.h"
#include "server/store/SizeLimitedDocumentStore.h"

#include <QSet>

#include <cstdint>
#include <functional>
#include <memory>

namespace server {

class PgDocumentStore;

// What one account's "feedbacks" may hold: documents created in 24 hours, and stored bytes.
struct FeedbackQuota {
    int perDay = 0;
    std::int64_t bytes = 0;
};

// The stores one backend thread talks to (its own database connection), kept alive by `owner`.
struct StoreSet {
    cloud::local::DocumentStore* documents = nullptr;
    cloud::local::AccountStore* accounts = nullptr;
    FileStore* files = nullptr;
    // Null: this server sends no mail (no password reset, no hourly mail limit).
    PasswordResets* resets = nullptr;
    // Counts the e-mails a request queues against the hourly limits inside the open transaction
    // (PgMailOutbox::charge). Null: this store keeps no mail to send (SQLite).
    std::function<QList<bool>(const QList<MailCharge>& mails, PgMailOutbox::Overflow overflow)> chargeMail;
    std::shared_ptr<void> owner;
    // Null: this server sends no mail, so no address can be verified and every account counts
    // as verified (as on the embedded backend).
    EmailVerifications* verifications = nullptr;
    // Null: idempotency keys are not kept (SQLite, a single instance).
    PgIdempotencyStore* idempotency = nullptr;
    // The same documents as `documents`, read as their stored text (PostgreSQL only): answers
    // that pass documents on are written from it. Null: answers are built from the values.
    PgDocumentStore* storedDocuments = nullptr;
    // What an account's own documents hold. Null: not bounded per account.
    AccountUsage* usage = nullptr;
    // Ends the sessions whose time is up, announcing them (PostgreSQL). Null: nothing to announce
    // to, the lookups refuse them.
    std::function<void()> endExpiredSessions {};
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
        cloud::local::BatchLimits batchLimits;
        // Where password hashes are computed, shared by every lane of the server.
        std::shared_ptr<cloud::local::HashSlots> hashSlots;
        // The sessions this instance checked lately, shared by its lanes; null: every check
        // asks the store.
        std::shared_ptr<SessionCache> sessions;
    };

    LaneServices(StoreSet stores, const Options& options);

    cloud::local::BackendCore& core() { return *m_core; }
    cloud::local::AccountManager& accounts() { return *m_accounts; }
    cloud::local::FunctionRegistry& functions() { return m_functions; }
    FileStore& files() { return *m_stores.files; }
    cloud::local::AccountStore& accountStore() { return *m_stores.accounts; }
    // Null when this server sends no mail.
    PasswordResets* resets() { return m_stores.resets; }
    // Null when this server sends no mail.
    EmailVerifications* verifications() { return m_stores.verifications; }
    // Write batches and function calls run once per idempotency key.
    IdempotentRequests& idempotentRequests() { return *m_idempotent; }
    // Null unless the documents are on PostgreSQL (StoreSet::storedDocuments).
    PgDocumentStore* storedDocuments() { return m_stores.storedDocuments; }
    // The accounts' hasher, over the server's hash slots.
    const cloud::local::PasswordHasher& passwordHasher() const { return m_hasher; }

    // Who wrote the "mail" documents of a request.
    enum class MailSource {
        client, // a client's batch: only invitation mails, which the server composes again
        function, // the backend's own function code: composed by the server already
    };
    // While the returned guard lives, the "mail" documents a request creates are taken in once
    // its writes are all done, just before it commits (MailIntake): a client's invitation mail is
    // composed again by the server, and every mail is charged once to its account, team and
    // recipient. Beyond a limit a client's batch is refused; a function's notices past their
    // recipient's limit are left out and the function still succeeds.
    [[nodiscard]] std::shared_ptr<void> queuingMail(const cloud::local::Actor& actor, MailSource source);

    // While the returned guard lives, a request's writes that create "feedbacks" documents are
    // judged against the quota inside their transaction, after the writes and just before it
    // commits (CloudError resourceExhausted beyond it): concurrent batches of one account wait
    // for each other there (AccountUsage), so together they cannot overshoot what each saw.
    [[nodiscard]] std::shared_ptr<void> chargingFeedbacks(const cloud::local::Actor& actor, const FeedbackQuota& quota);

    // The account of a bearer token: nobody without a token; nullopt for a dead token. Asks the
    // session cache first, the store when it does not know.
    std::optional<cloud::local::Actor> actorFor(const QString& token);
    void endExpiredSessions()
    {
        if (m_stores.endExpiredSessions)
            m_stores.endExpiredSessions();
    }
    // Null when the lanes keep no session cache.
    SessionCache* sessions() { return m_sessions.get(); }

private:
    void takeInMail(const QStringList& ids, const cloud::local::Actor& actor, MailSource source);
    void chargeFeedbacks(const QSet<QString>& ids, const QString& uid, const FeedbackQuota& quota);

    StoreSet m_stores;
    SizeLimitedDocumentStore m_documents;
    cloud::local::FunctionRegistry m_functions;
    std::unique_ptr<cloud::local::BackendCore> m_core;
    std::unique_ptr<cloud::local::AccountManager> m_accounts;
    std::unique_ptr<IdempotentRequests> m_idempotent;
    cloud::local::PasswordHasher m_hasher;
    std::shared_ptr<SessionCache> m_sessions;
};

} // namespace server
