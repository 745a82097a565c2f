#pragma once

#include "cloud/CloudError.h"
#include "server/store/DocumentJson.h"
#include "server/store/PgConnection.h"
#include "server/store/PgSchema.h"

#include <QString>

#include <gtest/gtest.h>
#include <pqxx/pqxx>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

namespace cloud {
// Failures show values as their stored JSON instead of raw bytes.
inline void PrintTo(const Value& value, std::ostream* out)
{
    *out << server::DocumentJson::encode({ { QStringLiteral("value"), value } }).toStdString();
}
} // namespace cloud

namespace PgTestSupport {

// The database the launcher started (tests/support/postgres/with-postgres.sh); empty outside it.
inline std::string databaseUrl()
{
    return qEnvironmentVariable("QUIBLY_TEST_DATABASE_URL").toStdString();
}

// Creates the schema when needed and empties every table.
inline void resetDatabase(server::PgConnection& connection)
{
    server::PgSchema::migrate(connection);
    connection.run(cloud::CloudError::databaseDomain, [](pqxx::transaction_base& transaction) {
        transaction.exec(
            "TRUNCATE documents, mail_delivery, mail_team_usage, accounts, sign_in_failures, sessions, files, "
            "password_resets, email_verifications, idempotency_keys");
    });
}

// Runs raw SQL on its own connection, the way another program would see the database.
inline pqxx::result sql(const std::string& statement)
{
    pqxx::connection connection(databaseUrl());
    pqxx::work transaction(connection);
    pqxx::result result = transaction.exec(statement);
    transaction.commit();
    return result;
}

// The text PostgreSQL hands back for `json` stored as jsonb: its own spacing, key order and escapes.
inline QByteArray asJsonb(const QByteArray& json)
{
    pqxx::connection connection(databaseUrl());
    pqxx::work transaction(connection);
    const std::string text = transaction.exec_params1("SELECT $1::jsonb::text", json.toStdString())[0].c_str();
    return QByteArray::fromStdString(text);
}

// The code of the CloudError the call throws (0 when it throws none, with a failure).
inline int codeOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const cloud::CloudError& error) {
        return error.code();
    }
    ADD_FAILURE() << "expected a CloudError";
    return 0;
}

// A test on an emptied database with one connection.
// A "mail" document as the app queues one.
inline cloud::ValueMap mailDocument(const QString& to, const QString& subject, const QString& text)
{
    return {
        { QStringLiteral("to"), to },
        { QStringLiteral("message"),
            cloud::ValueMap {
                { QStringLiteral("subject"), subject },
                { QStringLiteral("text"), text },
                { QStringLiteral("html"), QStringLiteral("<p>Body</p>") },
            } },
    };
}

class PgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (databaseUrl().empty())
            GTEST_SKIP() << "QUIBLY_TEST_DATABASE_URL is not set (run through ctest or with-postgres.sh)";
        m_connection = std::make_unique<server::PgConnection>(databaseUrl());
        resetDatabase(*m_connection);
    }

    std::unique_ptr<server::PgConnection> m_connection;
};

} // namespace PgTestSupport
