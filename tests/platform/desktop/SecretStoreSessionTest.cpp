#include "platform/desktop/SecretStoreKeychain.h"
#include "support/fakes/SecretStoreFake.h"

#include "support/TestUtils.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QUuid>

#include <gtest/gtest.h>

// Runs against the unlocked gnome-keyring of the test session (scripts/test-session.sh).

using namespace std::chrono_literals;

namespace {

// A key of its own per test, so runs never see each other's entries.
QString freshKey()
{
    return QStringLiteral("test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// WORKAROUND: QCoro 0.8's waitFor never returns when the task throws, so the error is caught
// inside a coroutine first.
template <typename T> QCoro::Task<std::optional<SecretStoreError::Kind>> kindOfFailure(QCoro::Task<T> task)
{
    try {
        co_await std::move(task);
    } catch (const SecretStoreError& error) {
        co_return error.kind();
    } catch (...) {
        ADD_FAILURE() << "not a SecretStoreError";
    }
    co_return std::nullopt;
}

template <typename T> std::optional<SecretStoreError::Kind> failureOf(QCoro::Task<T>&& task)
{
    return TestUtils::await(kindOfFailure(std::move(task)));
}

struct ToolRun {
    int exitCode;
    QString output;
};

ToolRun runSecretTool(const QStringList& arguments, const QByteArray& input = {})
{
    QProcess tool;
    // secret-tool search prints the attributes to standard error.
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(QStringLiteral("secret-tool"), arguments);
    tool.write(input);
    tool.closeWriteChannel();
    tool.waitForFinished(10000);
    return { tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1,
        QString::fromUtf8(tool.readAllStandardOutput()) };
}

} // namespace

TEST(SecretStoreTest, WriteReadOverwriteDeleteRoundTrip)
{
    SecretStoreKeychain store;
    const QString key = freshKey();
    const QString secret = QStringLiteral("AIza-秘密-%s-\"quoted\" ");

    EXPECT_EQ(TestUtils::await(store.readSecret(key)), std::nullopt); // missing is not an error
    TestUtils::await(store.writeSecret(key, secret));
    EXPECT_EQ(TestUtils::await(store.readSecret(key)), secret);
    TestUtils::await(store.writeSecret(key, QStringLiteral("second")));
    EXPECT_EQ(TestUtils::await(store.readSecret(key)), QStringLiteral("second"));
    TestUtils::await(store.deleteSecret(key));
    EXPECT_EQ(TestUtils::await(store.readSecret(key)), std::nullopt);
    EXPECT_EQ(failureOf(store.deleteSecret(key)), std::nullopt); // deleting twice is fine
}

TEST(SecretStoreTest, EntriesOfAnotherServiceStayApart)
{
    const QString key = freshKey();
    SecretStoreKeychain quibly;
    SecretStoreKeychain other(QStringLiteral("QuiblyTestOther"));
    TestUtils::await(other.writeSecret(key, QStringLiteral("theirs")));
    EXPECT_EQ(TestUtils::await(quibly.readSecret(key)), std::nullopt);
    TestUtils::await(other.deleteSecret(key));
}

TEST(SecretStoreTest, SecretToolStoreFromAShellIsReadBackAndReplaced)
{
    // The command the README gives for storing the Gemini key by hand. With the same
    // attributes as QtKeychain's own items (xdg:schema included), a later write from the app
    // replaces the item instead of adding a second one that a read might pick at random.
    const QString key = freshKey();
    const ToolRun store
        = runSecretTool({ QStringLiteral("store"), QStringLiteral("--label=Quibly"), QStringLiteral("xdg:schema"),
                            QStringLiteral("org.qt.keychain"), QStringLiteral("user"), key, QStringLiteral("server"),
                            QStringLiteral("Quibly"), QStringLiteral("type"), QStringLiteral("plaintext") },
            QByteArrayLiteral("AIza-from-shell"));
    ASSERT_EQ(store.exitCode, 0);

    SecretStoreKeychain secrets;
    EXPECT_EQ(TestUtils::await(secrets.readSecret(key)), QStringLiteral("AIza-from-shell"));

    TestUtils::await(secrets.writeSecret(key, QStringLiteral("AIza-from-app")));
    const QStringList attributes { QStringLiteral("user"), key, QStringLiteral("server"), QStringLiteral("Quibly") };
    EXPECT_EQ(
        runSecretTool(QStringList { QStringLiteral("lookup") } + attributes).output, QStringLiteral("AIza-from-app"));
    const QString items
        = runSecretTool(QStringList { QStringLiteral("search"), QStringLiteral("--all") } + attributes).output;
    EXPECT_EQ(items.count(QStringLiteral("attribute.user = ")), 1) << items.toStdString();
    EXPECT_TRUE(items.contains(QStringLiteral("attribute.type = plaintext")));

    TestUtils::await(secrets.deleteSecret(key));
    EXPECT_EQ(runSecretTool(QStringList { QStringLiteral("lookup") } + attributes).exitCode, 1);
}

TEST(SecretStoreTest, AKeyringThatDoesNotAnswerInTimeIsATimeoutNotAMissingEntry)
{
    // No keyring answers within zero milliseconds: the timer always wins the race.
    SecretStoreKeychain impatient(QStringLiteral("Quibly"), 0ms);
    const QString key = freshKey();
    EXPECT_EQ(failureOf(impatient.readSecret(key)), SecretStoreError::Kind::timedOut);
    EXPECT_EQ(failureOf(impatient.writeSecret(key, QStringLiteral("x"))), SecretStoreError::Kind::timedOut);
    EXPECT_EQ(failureOf(impatient.deleteSecret(key)), SecretStoreError::Kind::timedOut);

    // The abandoned jobs finish on their own and the keyring stays usable.
    SecretStoreKeychain store;
    EXPECT_TRUE(TestUtils::waitUntil([&] { return !failureOf(store.readSecret(key)); }));
}

TEST(SecretStoreTest, NoSecretServiceIsAFailureNotAMissingEntry)
{
    // libsecret keeps its first bus connection for the whole process, so the check runs in a
    // child process of this test binary whose session bus address leads nowhere.
    if (qEnvironmentVariableIsSet("QUIBLY_SECRET_STORE_CHILD")) {
        SecretStoreKeychain store(QStringLiteral("Quibly"), 5000ms);
        const auto failure = failureOf(store.readSecret(freshKey()));
        EXPECT_TRUE(failure == SecretStoreError::Kind::failed || failure == SecretStoreError::Kind::unavailable);
        return;
    }
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUIBLY_SECRET_STORE_CHILD"), QStringLiteral("1"));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/quibly-bus"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--gtest_filter=SecretStoreTest.NoSecretServiceIsAFailureNotAMissingEntry") });
    ASSERT_TRUE(child.waitForFinished(30000));
    EXPECT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
}

TEST(SecretStoreFakeTest, StallsAndFailuresLookLikeTheRealStore)
{
    SecretStoreFake fake;
    TestUtils::await(fake.writeSecret(QStringLiteral("k"), QStringLiteral("v")));
    EXPECT_EQ(TestUtils::await(fake.readSecret(QStringLiteral("k"))), QStringLiteral("v"));
    EXPECT_EQ(TestUtils::await(fake.readSecret(QStringLiteral("none"))), std::nullopt);

    fake.setStalled(true, 10ms);
    EXPECT_EQ(failureOf(fake.readSecret(QStringLiteral("k"))), SecretStoreError::Kind::timedOut);
    fake.setStalled(false);
    fake.setFailure(SecretStoreError::Kind::accessDenied);
    EXPECT_EQ(
        failureOf(fake.writeSecret(QStringLiteral("k"), QStringLiteral("w"))), SecretStoreError::Kind::accessDenied);
    EXPECT_EQ(fake.entries.value(QStringLiteral("k")), QStringLiteral("v"));
}
