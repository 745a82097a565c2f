#pragma once

#include "support/server/PgTestSupport.h"

#include "cloud/local/SqliteStore.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace PgTestSupport {

struct StoreFactory {
    const char* name;
    bool postgres;
};

// What the app's embedded store does, the server's PostgreSQL store must do too: a contract
// test derives from this fixture, makes its PostgreSQL store in postgresStore and runs on
// both (INSTANTIATE_TEST_SUITE_P(Stores, X, bothStores(), storeName)). The PostgreSQL cases
// skip without a database.
template <typename Store> class StoreContractTest : public ::testing::TestWithParam<StoreFactory> {
protected:
    void SetUp() override
    {
        if (!GetParam().postgres) {
            m_store = std::make_unique<cloud::local::SqliteStore>(QStringLiteral(":memory:"));
            return;
        }
        if (databaseUrl().empty())
            GTEST_SKIP() << "QUIBLY_TEST_DATABASE_URL is not set";
        m_connection = std::make_unique<server::PgConnection>(databaseUrl());
        resetDatabase(*m_connection);
        m_store = postgresStore(*m_connection);
    }

    virtual std::unique_ptr<Store> postgresStore(server::PgConnection& connection) = 0;

    std::unique_ptr<server::PgConnection> m_connection;
    std::unique_ptr<Store> m_store;
};

inline auto bothStores()
{
    return ::testing::Values(StoreFactory { "Sqlite", false }, StoreFactory { "Postgres", true });
}

inline std::string storeName(const ::testing::TestParamInfo<StoreFactory>& info)
{
    return info.param.name;
}

} // namespace PgTestSupport
