#pragma once

#include "cloud/local/AccountStore.h"
#include "cloud/local/DocumentStore.h"
#include "cloud/local/SqliteConnection.h"

#include <QStringList>

namespace cloud::local {

// Documents, accounts and sessions in one SQLite file (WAL). Top-level string fields are
// indexed in a side table so equality queries stay fast on large collections.
class SqliteStore final : public DocumentStore, public AccountStore {
public:
    // Opens or creates the database; ":memory:" for a private in-memory one.
    explicit SqliteStore(const QString& path);

    std::optional<ValueMap> load(const QString& collection, const QString& id) override;
    void store(const QString& collection, const QString& id, const ValueMap& data) override;
    void remove(const QString& collection, const QString& id) override;
    QList<DocumentSnapshot> query(const Query& query) override;
    void begin() override;
    void commit() override;
    void rollback() override;

    std::optional<AccountRecord> findAccountByEmail(const QString& emailKey) override;
    std::optional<AccountRecord> findAccountByUid(const QString& uid) override;
    bool insertAccount(const AccountRecord& account, const QString& emailKey, qint64 nowMs) override;
    void setAccountDisabled(const QString& emailKey, bool disabled) override;
    void recordSignInFailure(const QString& emailKey, qint64 atMs) override;
    int countSignInFailures(const QString& emailKey, qint64 sinceMs) override;
    void clearSignInFailures(const QString& emailKey) override;
    void createSession(const QString& token, const QString& uid, qint64 nowMs) override;
    std::optional<QString> sessionUid(const QString& token) override;
    void deleteSession(const QString& token) override;
    void setCurrentSession(const QString& slot, const std::optional<QString>& token) override;
    std::optional<QString> currentSession(const QString& slot) override;

    // Ends the sessions opened at or before `openedBeforeMs` and every session of a disabled
    // account (a server over this store sweeps them, so that their listeners hear of it); the
    // accounts whose sessions ended, each once.
    QStringList endSessions(qint64 openedBeforeMs);

    // Changes whenever another connection commits to the same file.
    qint64 dataVersion() { return m_connection.dataVersion(); }

    // The data steps a file has been through (PRAGMA user_version; 0: made before there were any).
    // Each runs once, when a store opens a file that has not had it: 1 gives every invitation
    // without "emailKey" the MailAddress::key of its "email" (one whose address is no text, or
    // that cannot be read, is left as it is); 2 gives every account the key of today's rule
    // (AccountKeys: where two spellings of one mailbox made two accounts, the oldest keeps the
    // address).
    static constexpr qint64 dataStepCount = 2;
    qint64 dataSteps();

private:
    void createSchema();
    void migrate();
    void keyInvitations();
    void rekeyAccounts();

    SqliteConnection m_connection;
};

} // namespace cloud::local
