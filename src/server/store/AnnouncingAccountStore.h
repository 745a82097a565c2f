#pragma once

#include "cloud/local/AccountStore.h"

#include <functional>

namespace server {

// An account store that tells, once a call has ended sessions of an account (a sign-out, the
// account disabled), which account it was: for a store with no change feed of its own (the
// developer store, --sqlite, one instance), whose listeners then check their sessions as the
// feed's notices make them do over PostgreSQL. Everything else goes to the store unchanged.
class AnnouncingAccountStore final : public cloud::local::AccountStore {
public:
    using Announce = std::function<void(const QString& uid)>;

    AnnouncingAccountStore(cloud::local::AccountStore& inner, Announce announce);

    std::optional<cloud::local::AccountRecord> findAccountByEmail(const QString& emailKey) override;
    std::optional<cloud::local::AccountRecord> findAccountByUid(const QString& uid) override;
    bool insertAccount(const cloud::local::AccountRecord& account, const QString& emailKey, qint64 nowMs) override;
    void setAccountDisabled(const QString& emailKey, bool disabled) override;
    void recordSignInFailure(const QString& emailKey, qint64 atMs) override;
    int countSignInFailures(const QString& emailKey, qint64 sinceMs) override;
    void clearSignInFailures(const QString& emailKey) override;
    void createSession(const QString& token, const QString& uid, qint64 nowMs) override;
    std::optional<QString> sessionUid(const QString& token) override;
    std::optional<cloud::local::AccountRecord> sessionAccount(const QString& token) override;
    void deleteSession(const QString& token) override;
    void setCurrentSession(const QString& slot, const std::optional<QString>& token) override;
    std::optional<QString> currentSession(const QString& slot) override;

private:
    cloud::local::AccountStore& m_inner;
    Announce m_announce;
};

} // namespace server
