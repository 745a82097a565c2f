// The fault-injecting wrapper that the services' tests use.
#include "support/fakes/FaultInjector.h"
#include "support/cloud/CloudTestSupport.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

using namespace cloud;
using CloudTestSupport::codeOf;
using TestUtils::await;

namespace {

TEST(FaultInjectorTest, failsTheNextCallsOfOneKindThenPassesThrough)
{
    // The injector is shared with the wrapped services, so faults set on it later reach services
    // that already exist.
    auto injector = std::make_shared<FaultInjector>();
    auto services
        = FaultInjector::wrap(CloudServices::createInMemory(CloudTestSupport::documentModelOptions()), injector);
    // Creating the user also signs it in, which the check of currentUser() at the end depends on.
    await(services->auth().createUser("f@example.com", "secret1"));
    await(services->db().setDocument("users", "u", { { "n", 1 } }));

    // The count is used up by calls of this kind alone: two reads fail and the third goes through
    // to the store.
    injector->failNext(CloudCall::getDocument, 2, CloudError::database(CloudError::unavailable, "offline"));
    EXPECT_EQ(codeOf(services->db().getDocument("users", "u")), CloudError::unavailable);
    EXPECT_EQ(codeOf(services->db().getDocument("users", "u")), CloudError::unavailable);
    EXPECT_TRUE(await(services->db().getDocument("users", "u")).exists);
    // Failed calls are counted as well: two refused and one passed make three.
    EXPECT_EQ(injector->callCount(CloudCall::getDocument), 3);
    // Other kinds are untouched.
    await(services->db().updateDocument("users", "u", { { "n", 2 } }));

    injector->failNext(CloudCall::signIn, 1, CloudError::auth(CloudError::networkError, "no network"));
    EXPECT_EQ(codeOf(services->auth().signIn("f@example.com", "secret1")), CloudError::networkError);
    injector->failNext(CloudCall::signOut, 1, CloudError::auth(CloudError::internalError, "stuck"));
    // signOut is no task: its error is thrown straight from the call, so there is nothing to
    // await.
    EXPECT_THROW(services->auth().signOut(), CloudError);
    // The fault takes the place of the real call, so the user is still signed in.
    EXPECT_TRUE(services->auth().currentUser());
}

TEST(FaultInjectorTest, failedListenerHearsTheErrorOnce)
{
    auto injector = std::make_shared<FaultInjector>();
    auto services
        = FaultInjector::wrap(CloudServices::createInMemory(CloudTestSupport::documentModelOptions()), injector);
    await(services->auth().createUser("f@example.com", "secret1"));
    injector->failNext(CloudCall::addQueryListener, 1, CloudError::database(CloudError::permissionDenied, "no"));
    QList<int> codes;
    int snapshots = 0;
    // The callback holds references to the two locals above, which must outlive its calls. It gets
    // either a snapshot or an error, and both are counted.
    services->db().addQueryListener(Query("invitations"), [&](const auto& snapshot, const auto& error) {
        snapshots += snapshot ? 1 : 0;
        if (error)
            codes.append(error->code());
    });
    ASSERT_TRUE(TestUtils::waitUntil([&] { return !codes.isEmpty(); }));
    // The condition cannot come true, so this just keeps waiting for its full time and gives a
    // second report the chance to arrive.
    TestUtils::waitUntil([] { return false; }, 50);
    // Comparing the whole list proves that the error came once and not merely that it came.
    EXPECT_EQ(codes, QList<int> { CloudError::permissionDenied });
    EXPECT_EQ(snapshots, 0);
}

TEST(FaultInjectorTest, delaysCalls)
{
    auto injector = std::make_shared<FaultInjector>();
    auto services
        = FaultInjector::wrap(CloudServices::createInMemory(CloudTestSupport::documentModelOptions()), injector);
    await(services->auth().createUser("f@example.com", "secret1"));
    injector->setDelay(CloudCall::setDocument, std::chrono::milliseconds(80));
    QElapsedTimer timer;
    timer.start();
    auto task = services->db().setDocument("users", "u", { { "n", 1 } });
    // The delay must not block the caller: the call returns at once with a task that is still
    // open.
    EXPECT_FALSE(task.isReady());
    await(std::move(task));
    // The bound lies 10 ms under the delay, which leaves room for a timer that fires slightly
    // early.
    EXPECT_GE(timer.elapsed(), 70);
}

} // namespace
