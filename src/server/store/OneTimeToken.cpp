/*
 * Spends a mailed link's token by looking its row up under the same SHA-256 that tokenHash gives
 * the code storing it.
 */
#include "server/store/OneTimeToken.h"

#include "server/store/PgText.h"

#include <QCryptographicHash>

namespace server {

pqxx::binarystring tokenHash(const QString& token)
{
    const QByteArray hash = QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256);
    return pqxx::binarystring(hash.constData(), std::size_t(hash.size()));
}

SpentToken spendToken(pqxx::transaction_base& transaction, const std::string& table, const QString& token, qint64 nowMs)
{
    // A table name cannot be a bound parameter, so it is joined into the statement's text.
    const pqxx::result rows = transaction.exec_params("UPDATE " + table
            + " SET used_ms = $2 WHERE token_hash = $1 AND used_ms IS NULL"
              " RETURNING uid, expires_ms",
        tokenHash(token), nowMs);
    // Unknown and already used tokens both end here, with `expired` left false.
    if (rows.empty())
        return {};
    // The expiry moment itself is too late: with expires_ms 5000, a nowMs of 4999 passes and 5000
    // does not.
    if (rows[0][1].as<qint64>() <= nowMs)
        return { QString(), true };
    return { textOf(rows[0][0]), false };
}

} // namespace server
