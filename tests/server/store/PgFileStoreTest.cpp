// Files in PostgreSQL: every byte and the content type come back, and the size limit holds.
#include "support/server/PgTestSupport.h"

#include "server/store/PgFileStore.h"

using namespace cloud;
using PgTestSupport::codeOf;
using server::PgFileStore;
using server::StoredFile;

namespace {

// The tests put files into a real database and read them back by path, comparing bytes and content
// type together as one StoredFile. A put replaces what the path held, get gives an empty optional
// where there is no file, and remove tells whether there was one. Refusals arrive as CloudError,
// and a refused put must leave the earlier file as it was. The store works on the fixture's
// connection, so it is built only if the base SetUp did not skip.
class PgFileStoreTest : public PgTestSupport::PgTest {
protected:
    void SetUp() override
    {
        PgTest::SetUp();
        if (!IsSkipped())
            m_files = std::make_unique<PgFileStore>(*m_connection);
    }

    std::unique_ptr<PgFileStore> m_files;
};

TEST_F(PgFileStoreTest, filesAreKeptReplacedAndRemovedByPath)
{
    // All 256 byte values, so that a cut at a zero byte or a text conversion on the way would
    // show.
    QByteArray every;
    for (int i = 0; i < 256; ++i)
        every.append(char(i));
    m_files->put("teams/T/logo.png", every, "image/png");
    m_files->put("teams/U/logo.png", "other", "image/jpeg");
    EXPECT_EQ(m_files->get("teams/T/logo.png"), (StoredFile { every, "image/png" }));

    // Empty content is still a file: get must return it with its new type, not an empty optional.
    m_files->put("teams/T/logo.png", QByteArray(), "image/heic");
    EXPECT_EQ(m_files->get("teams/T/logo.png"), (StoredFile { QByteArray(), "image/heic" }));

    EXPECT_TRUE(m_files->remove("teams/T/logo.png"));
    EXPECT_FALSE(m_files->remove("teams/T/logo.png"));
    EXPECT_FALSE(m_files->get("teams/T/logo.png").has_value());
    EXPECT_EQ(m_files->get("teams/U/logo.png"), (StoredFile { "other", "image/jpeg" }));
}

TEST_F(PgFileStoreTest, aFileAboveTheLimitIsRefusedAndTheOldOneStays)
{
    // The limit is inclusive: exactly maxFileBytes is accepted, and the one added byte below is
    // refused.
    const QByteArray largest(PgFileStore::maxFileBytes, 'x');
    m_files->put("teams/T/logo.png", largest, "image/png");
    EXPECT_EQ(m_files->get("teams/T/logo.png")->bytes.size(), PgFileStore::maxFileBytes);

    const auto tooLarge = [&] { m_files->put("teams/T/logo.png", largest + "y", "image/png"); };
    EXPECT_EQ(codeOf(tooLarge), CloudError::resourceExhausted);
    EXPECT_EQ(m_files->get("teams/T/logo.png")->bytes, largest);

    // The database holds the same limit for writers that bypass this class.
    EXPECT_THROW(PgTestSupport::sql("INSERT INTO files (path, content_type, bytes)"
                                    " VALUES ('big', 'x', decode(repeat('00', 5242881), 'hex'))"),
        pqxx::check_violation);
}

TEST_F(PgFileStoreTest, badPathsAreRefusedInTheStorageDomain)
{
    // Hands back the whole error, because the domain is checked here as well as the code.
    const auto failure = [&](const QString& path) -> std::optional<CloudError> {
        try {
            m_files->put(path, "x", "text/plain");
        } catch (const CloudError& error) {
            return error;
        }
        return std::nullopt;
    };
    for (const QString& path : { QString(), QStringLiteral("a") + QChar(0) + QStringLiteral("b") }) {
        const std::optional<CloudError> error = failure(path);
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->domain(), CloudError::storageDomain);
        EXPECT_EQ(error->code(), CloudError::invalidArgument);
    }
    // A path cut at its zero character would have been stored as "a".
    EXPECT_FALSE(m_files->get("a").has_value());
}

} // namespace
