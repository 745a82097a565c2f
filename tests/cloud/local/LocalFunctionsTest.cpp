// Callable functions of the embedded backend: the caller, the result, errors and the transaction.
#include "cloud/local/FunctionRegistry.h"
#include "support/cloud/CloudTestSupport.h"

#include <gtest/gtest.h>

using namespace cloud;
using CloudTestSupport::codeOf;
using TestUtils::await;

namespace {

// An in-memory backend with one signed-in user and one registered function, leave. The tests call
// it by name through functions() and read the database afterwards to see whether its writes were
// kept.
class LocalFunctionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_services = CloudServices::createInMemory(CloudTestSupport::documentModelOptions());
        m_uid = await(m_services->auth().createUser("fn@example.com", "secret1")).uid;
        local::FunctionRegistry* registry = m_services->functionRegistry();
        // A fatal failure in SetUp makes googletest skip the test body, so a null registry is not
        // used any further.
        ASSERT_NE(registry, nullptr);
        // Moves a member out of a team, refusing when the team is missing.
        registry->registerFunction("leave", [](local::FunctionContext& context, const ValueMap& data) -> Value {
            const Value teamIdValue = data.value("teamId");
            // The dereference needs a text under teamId, which each caller here passes.
            const QString teamId = *teamIdValue.string();
            // Written before the team is looked up, so that a missing team leaves a write to undo.
            // The rollback test depends on this order.
            context.update("users", context.uid(), { { "teamId", FieldValue::deleteField() } });
            if (!context.get("teams", teamId).exists)
                throw CloudError::functions(
                    CloudError::failedPrecondition, "no such team", ValueMap { { "teamId", teamId } });
            context.update("teams", teamId, { { "memberIds", FieldValue::arrayRemove({ context.uid() }) } });
            return ValueMap { { "periodEndDate", "2026-01-31T00:00:00Z" }, { "by", context.uid() } };
        });
    }

    std::shared_ptr<CloudServices> m_services;
    QString m_uid;
};

TEST_F(LocalFunctionsTest, functionSeesTheCallerAndCommitsItsWrites)
{
    Database& db = m_services->db();
    await(db.setDocument("users", m_uid, { { "teamId", "T" } }));
    await(db.setDocument("teams", "T", { { "memberIds", ValueList { m_uid, "other" } } }));
    QList<DocumentSnapshot> heard;
    // Both documents exist before the listener is added, so it hears the team with two members
    // first and the committed change second.
    ListenerRegistration registration = db.addDocumentListener(
        "teams", "T", [&](const std::optional<DocumentSnapshot>& s, const auto&) { heard.append(*s); });

    const Value result = await(m_services->functions().call("leave", { { "teamId", "T" } }));
    EXPECT_EQ(result, Value(ValueMap { { "periodEndDate", "2026-01-31T00:00:00Z" }, { "by", m_uid } }));
    // teamId was the only field, so deleting it leaves the document empty.
    EXPECT_TRUE(await(db.getDocument("users", m_uid)).data.isEmpty());
    EXPECT_EQ(await(db.getDocument("teams", "T")).data, (ValueMap { { "memberIds", ValueList { "other" } } }));
    ASSERT_TRUE(TestUtils::waitUntil([&] { return heard.size() == 2; }));
    EXPECT_EQ(heard[1].data, (ValueMap { { "memberIds", ValueList { "other" } } }));
    // The listener writes to a local list while the database lives on in the fixture, so it has to
    // go before the list does.
    registration.remove();
}

TEST_F(LocalFunctionsTest, failureRollsBackAndCarriesCodeMessageAndDetails)
{
    Database& db = m_services->db();
    // No team of this name is stored, so the function throws after its first write.
    await(db.setDocument("users", m_uid, { { "teamId", "gone" } }));
    const auto error = CloudTestSupport::failureOf(m_services->functions().call("leave", { { "teamId", "gone" } }));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), CloudError::functionsDomain);
    EXPECT_EQ(error->code(), CloudError::failedPrecondition);
    EXPECT_EQ(error->localizedDescription(), "no such team");
    EXPECT_EQ(error->details(), Value(ValueMap { { "teamId", "gone" } }));
    // The write before the failure is undone.
    EXPECT_EQ(await(db.getDocument("users", m_uid)).data, (ValueMap { { "teamId", "gone" } }));
}

TEST_F(LocalFunctionsTest, unknownFunctionsAndSignedOutCallersAreRefused)
{
    EXPECT_EQ(codeOf(m_services->functions().call("nothing", {})), CloudError::notFound);
    m_services->auth().signOut();
    // The function is registered, so only the missing sign-in can explain this refusal.
    EXPECT_EQ(codeOf(m_services->functions().call("leave", { { "teamId", "T" } })), CloudError::unauthenticated);
}

} // namespace

TEST_F(LocalFunctionsTest, afterCommitWorkRunsOnlyOnceTheWritesAreCommitted)
{
    // The registered function keeps a reference to this list and stays in the registry after the
    // test body ends, so it may be called only from here.
    QStringList ran;
    local::FunctionRegistry* registry = m_services->functionRegistry();
    registry->registerFunction("mark", [&ran](local::FunctionContext& context, const ValueMap& data) -> Value {
        context.set("marks", "m", { { "at", "now" } });
        // A failing clean-up step neither undoes the call nor stops the next step.
        context.afterCommit([] { throw std::runtime_error("clean-up failed"); });
        context.afterCommit([&ran] { ran.append("clean-up"); });
        // Thrown after both steps are queued, so an empty list shows that a rolled-back call drops
        // its steps.
        if (data.contains("fail"))
            throw CloudError::functions(CloudError::aborted, "refused");
        return Value();
    });

    EXPECT_TRUE(CloudTestSupport::failureOf(m_services->functions().call("mark", { { "fail", true } })));
    EXPECT_TRUE(ran.isEmpty());
    EXPECT_FALSE(await(m_services->db().getDocument("marks", "m")).exists);

    await(m_services->functions().call("mark", {}));
    EXPECT_EQ(ran, QStringList { "clean-up" });
    EXPECT_TRUE(await(m_services->db().getDocument("marks", "m")).exists);
}
