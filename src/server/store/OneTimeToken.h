#pragma once

#include <pqxx/pqxx>

#include <QString>

#include <string>

// The tokens of mailed links (address checks, password resets) and of sessions are kept only as
// their SHA-256: what the database holds cannot be used as a link or a session.
namespace server {

pqxx::binarystring tokenHash(const QString& token);

struct SpentToken {
    QString uid; // empty when the token is unknown, used already or expired
    bool expired = false;
};

// Marks a link's token in `table` (token_hash, uid, expires_ms, used_ms) used and says whose it
// was. Marking and reading is one statement, so two uses at once cannot both get it. An expired
// token is spent too: the caller's transaction commits the mark and refuses the link.
SpentToken spendToken(
    pqxx::transaction_base& transaction, const std::string& table, const QString& token, qint64 nowMs);

} // namespace server
