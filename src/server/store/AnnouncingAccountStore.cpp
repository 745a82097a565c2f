/*
 * Passes calls on to the wrapped store and, once a call has ended sessions of an account, hands
 * that account's uid to the callback. Only setAccountDisabled() and deleteSession() announce; the
 * other methods are plain forwarding. Both change the store first and announce second, so whoever
 * reacts by checking a session sees the new state.
 */
#include "server/store/AnnouncingAccountStore.h"

namespace server {

using cloud::local::AccountRecord;

// The inner store is held by reference and must outlive this object; announce must hold a
// function, since calling an empty std::function throws.
AnnouncingAccountStore::AnnouncingAccountStore(cloud::local::AccountStore& inner, Announce announce)
    : m_inner(inner)
    , m_announce(std::move(announce))
{
}

std::optional<AccountRecord> AnnouncingAccountStore::findAccountByEmail(const QString& emailKey)
{
    return m_inner.findAccountByEmail(emailKey);
}

std::optional<AccountRecord> AnnouncingAccountStore::findAccountByUid(const QString& uid)
{
    return m_inner.findAccountByUid(uid);
}

bool AnnouncingAccountStore::insertAccount(const AccountRecord& account, const QString& emailKey, qint64 nowMs)
{
    return m_inner.insertAccount(account, emailKey, nowMs);
}

void AnnouncingAccountStore::setAccountDisabled(const QString& emailKey, bool disabled)
{
    m_inner.setAccountDisabled(emailKey, disabled);
    if (!disabled)
        return;
    // The callback takes a uid but the caller gives an email key, hence the lookup; a key without
    // an account announces nothing.
    if (const std::optional<AccountRecord> account = m_inner.findAccountByEmail(emailKey))
        m_announce(account->uid);
}

void AnnouncingAccountStore::recordSignInFailure(const QString& emailKey, qint64 atMs)
{
    m_inner.recordSignInFailure(emailKey, atMs);
}

int AnnouncingAccountStore::countSignInFailures(const QString& emailKey, qint64 sinceMs)
{
    return m_inner.countSignInFailures(emailKey, sinceMs);
}

void AnnouncingAccountStore::clearSignInFailures(const QString& emailKey)
{
    m_inner.clearSignInFailures(emailKey);
}

void AnnouncingAccountStore::createSession(const QString& token, const QString& uid, qint64 nowMs)
{
    m_inner.createSession(token, uid, nowMs);
}

std::optional<QString> AnnouncingAccountStore::sessionUid(const QString& token)
{
    return m_inner.sessionUid(token);
}

std::optional<AccountRecord> AnnouncingAccountStore::sessionAccount(const QString& token)
{
    return m_inner.sessionAccount(token);
}

void AnnouncingAccountStore::deleteSession(const QString& token)
{
    // Asked first: once deleted, the token names nobody.
    const std::optional<QString> uid = m_inner.sessionUid(token);
    // If this throws, nothing is announced.
    m_inner.deleteSession(token);
    // A token that named no session has no account to announce.
    if (uid)
        m_announce(*uid);
}

void AnnouncingAccountStore::setCurrentSession(const QString& slot, const std::optional<QString>& token)
{
    m_inner.setCurrentSession(slot, token);
}

std::optional<QString> AnnouncingAccountStore::currentSession(const QString& slot)
{
    return m_inner.currentSession(slot);
}

} // namespace server
