// Accounts of the embedded backend: error codes, lock-out, kept sessions, the database file.
#include "cloud/local/LocalBackend.h"
#include "support/cloud/CloudTestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace cloud;
using CloudTestSupport::codeOf;
using TestUtils::await;
using TestUtils::waitUntil;

namespace {

// Tests also search error texts and the raw database bytes for this value, so it has to stay a
// text that could not turn up there by chance.
const QString password = QStringLiteral("correct horse");

// An address of `length` characters.
QString addressOf(int length)
{
    // The domain takes 12 characters, so a length of 255 puts 243 times 'a' in front of it.
    // Lengths below 12 cannot be met.
    const QString domain = QStringLiteral("@example.com");
    return QString(length - domain.size(), QLatin1Char('a')) + domain;
}

// Each test gets its own folder and clock, because googletest builds a new fixture for every test.
// open() goes to the same file every time, so dropping the services and opening again stands in
// for a restart.
class LocalAuthenticationTest : public ::testing::Test {
protected:
    std::shared_ptr<CloudServices> open(const QString& slot = QStringLiteral("default"))
    {
        local::LocalOptions options = CloudServices::testOptions();
        // The backend asks this function for the time, so changing m_now moves its time without
        // opening again. It captures the fixture, which therefore has to outlive the services;
        // those are locals of the test bodies.
        options.clock = [this] { return m_now; };
        options.sessionSlot = slot;
        return CloudServices::openLocal(path(), options);
    }
    // The folder in between does not exist at first, so opening has to create it, and its
    // permissions are the backend's own doing.
    QString path() const { return m_folder.filePath(QStringLiteral("Quibly/quibly.db")); }

    QTemporaryDir m_folder;
    QDateTime m_now = QDateTime::fromMSecsSinceEpoch(1765432100000, QTimeZone::utc());
};

TEST_F(LocalAuthenticationTest, failuresCarryTheAuthCodes)
{
    auto services = open();
    Authentication& auth = services->auth();
    await(auth.createUser("taken@example.com", password));
    await(auth.createUser("disabled@example.com", password));
    services->localBackend()->accounts().setAccountDisabled("disabled@example.com", true);

    struct Case {
        const char* name;
        // A function rather than a running task: a QCoro task starts as soon as it is made, and
        // here each call has to start in its own turn of the loop, under its own trace.
        std::function<QCoro::Task<AuthUser>()> call;
        int code;
    };
    const std::vector<Case> cases = {
        { "sign-up, malformed", [&] { return auth.createUser("no-at-sign", password); }, CloudError::invalidEmail },
        { "sign-up, empty", [&] { return auth.createUser("", password); }, CloudError::invalidEmail },
        { "sign-up, trailing line break", [&] { return auth.createUser("new@example.com\n", password); },
            CloudError::invalidEmail },
        { "sign-up, short password", [&] { return auth.createUser("new@example.com", "12345"); },
            CloudError::weakPassword },
        { "sign-up, in use", [&] { return auth.createUser("taken@example.com", password); },
            CloudError::emailAlreadyInUse },
        { "sign-up, in use other case", [&] { return auth.createUser("Taken@Example.com", password); },
            CloudError::emailAlreadyInUse },
        { "sign-in, malformed", [&] { return auth.signIn("a b@example.com", password); }, CloudError::invalidEmail },
        { "sign-in, no account", [&] { return auth.signIn("nobody@example.com", password); },
            CloudError::userNotFound },
        { "sign-in, wrong password", [&] { return auth.signIn("taken@example.com", "wrong one"); },
            CloudError::wrongPassword },
        { "sign-in, disabled", [&] { return auth.signIn("disabled@example.com", password); },
            CloudError::userDisabled },
        // Longer than mail can carry: refused before the store sees it.
        { "sign-up, 255 characters", [&] { return auth.createUser(addressOf(255), password); },
            CloudError::invalidEmail },
        { "sign-in, 255 characters", [&] { return auth.signIn(addressOf(255), password); }, CloudError::invalidEmail },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto error = CloudTestSupport::failureOf(c.call());
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), c.code);
        EXPECT_EQ(error->domain(), CloudError::authDomain);
        EXPECT_FALSE(error->description().contains(password));
    }
    // The accepted side of both limits: six characters pass where "12345" was refused, and an
    // address of 254 characters passes where 255 was refused.
    EXPECT_EQ(await(auth.createUser("six@example.com", "123456")).email, std::optional<QString>("six@example.com"));
    EXPECT_EQ(await(auth.createUser(addressOf(254), password)).email, std::optional<QString>(addressOf(254)));
}

TEST_F(LocalAuthenticationTest, signInIsLockedForTenMinutesAfterFiveFailures)
{
    auto services = open();
    Authentication& auth = services->auth();
    await(auth.createUser("a@example.com", password));
    auth.signOut();
    // All five failures still report the wrong password; the lock shows from the sixth attempt on.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(codeOf(auth.signIn("a@example.com", "wrong one")), CloudError::wrongPassword) << i;
    // Even the right password is refused while the window lasts, for any spelling of the address.
    EXPECT_EQ(codeOf(auth.signIn("a@example.com", password)), CloudError::tooManyRequests);
    EXPECT_EQ(codeOf(auth.signIn("A@example.com", password)), CloudError::tooManyRequests);
    // Failures count against one address, so another one still gets its ordinary answer.
    EXPECT_EQ(codeOf(auth.signIn("b@example.com", password)), CloudError::userNotFound);

    m_now = m_now.addSecs(9 * 60);
    EXPECT_EQ(codeOf(auth.signIn("a@example.com", password)), CloudError::tooManyRequests);
    // Eleven minutes after the failures the lock is over. The refused attempts in between must not
    // renew it: counted from the one at nine minutes, it would last until minute 19.
    m_now = m_now.addSecs(2 * 60);
    EXPECT_EQ(await(auth.signIn("a@example.com", password)).email, std::optional<QString>("a@example.com"));
}

TEST_F(LocalAuthenticationTest, sessionIsKeptAcrossRestartsUntilSignOut)
{
    QString uid;
    {
        auto services = open();
        EXPECT_FALSE(services->auth().currentUser());
        uid = await(services->auth().createUser("kept@example.com", password)).uid;
        EXPECT_EQ(uid.size(), 28);
    }
    {
        auto services = open();
        const auto user = services->auth().currentUser();
        ASSERT_TRUE(user);
        EXPECT_EQ(user->uid, uid);
        EXPECT_EQ(user->email, std::optional<QString>("kept@example.com"));
        // A second client slot on the same file starts signed out.
        EXPECT_FALSE(open(QStringLiteral("other"))->auth().currentUser());
        // Signing out has to clear the kept session in the file as well, which the last opening
        // below checks.
        services->auth().signOut();
    }
    EXPECT_FALSE(open()->auth().currentUser());
}

TEST_F(LocalAuthenticationTest, stateListenerHearsCurrentStateThenEveryChange)
{
    auto services = open();
    QList<std::optional<AuthUser>> heard;
    bool registering = true;
    bool calledWhileRegistering = false;
    // The flag is still true while addStateListener runs, and |= keeps a hit for good, so a call
    // made from inside the registration shows up at the end. Even the first state has to arrive
    // later.
    ListenerRegistration registration = services->auth().addStateListener([&](const std::optional<AuthUser>& user) {
        calledWhileRegistering |= registering;
        heard.append(user);
    });
    registering = false;
    ASSERT_TRUE(waitUntil([&] { return heard.size() == 1; }));
    EXPECT_FALSE(heard[0]);

    const AuthUser user = await(services->auth().createUser("l@example.com", password));
    ASSERT_TRUE(waitUntil([&] { return heard.size() == 2; }));
    EXPECT_EQ(heard[1], user);
    services->auth().signOut();
    ASSERT_TRUE(waitUntil([&] { return heard.size() == 3; }));
    EXPECT_FALSE(heard[2]);
    await(services->auth().signIn("l@example.com", password));
    ASSERT_TRUE(waitUntil([&] { return heard.size() == 4; }));
    EXPECT_EQ(heard[3], user);
    EXPECT_FALSE(calledWhileRegistering);

    services->auth().removeStateListener(registration);
    services->auth().signOut();
    // The condition is never met, so this waits out its whole time limit and gives a wrongly kept
    // listener the chance to hear the sign-out.
    waitUntil([] { return false; }, 100);
    EXPECT_EQ(heard.size(), 4);
}

TEST_F(LocalAuthenticationTest, databaseFileIsPrivateAndHoldsNoPassword)
{
    auto services = open();
    const QString uid = await(services->auth().createUser("p@example.com", password)).uid;
    await(services->db().setDocument("users", uid, { { "uid", uid }, { "email", "p@example.com" }, { "n", 1 } }));
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // SQLite in write-ahead mode keeps recent writes in the -wal file until a checkpoint, so both
    // files need the same protection. The services stay open meanwhile, as closing the last
    // connection normally removes that file.
    for (const QString& file : { path(), path() + "-wal" }) {
        SCOPED_TRACE(file.toStdString());
        ASSERT_TRUE(QFileInfo::exists(file));
        // Qt can report the current user's rights beside the owner's, so those bits are masked
        // out. Mode 0600 then leaves exactly ownerOnly; 0644 would leave two more read bits and
        // fail.
        EXPECT_EQ(QFile::permissions(file) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser), ownerOnly);
    }
    EXPECT_EQ(
        QFile::permissions(QFileInfo(path()).absolutePath()) & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
    QByteArray everything;
    for (const QString& file : { path(), path() + "-wal" }) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        everything += f.readAll();
    }
    EXPECT_FALSE(everything.contains(password.toUtf8()));
    // Finding the hash shows that the bytes searched do include the account, without which the
    // missing password would prove little.
    EXPECT_TRUE(everything.contains("$argon2id$"));
}

TEST_F(LocalAuthenticationTest, passwordResetSaysWhyItCannotSend)
{
    auto services = open();
    await(services->auth().createUser("r@example.com", password));
    EXPECT_EQ(codeOf(services->auth().sendPasswordReset("nobody@example.com")), CloudError::userNotFound);
    EXPECT_EQ(codeOf(services->auth().sendPasswordReset("bad")), CloudError::invalidEmail);
    // This account exists, so the request gets past both refusals above and fails only at sending.
    const auto error = CloudTestSupport::failureOf(services->auth().sendPasswordReset("r@example.com"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), CloudError::internalError);
    EXPECT_TRUE(error->localizedDescription().contains("no mail service"));
    // The same account store answers through a server, where "this computer" would be wrong.
    EXPECT_FALSE(error->localizedDescription().contains("computer"));
}

TEST_F(LocalAuthenticationTest, appCostHashesStillVerify)
{
    // The interactive cost is the one the app uses: make sure it round-trips once.
    local::LocalOptions options;
    // Default options instead of testOptions(), so hashing runs at the app's cost.
    auto services = CloudServices::createInMemory(options);
    await(services->auth().createUser("slow@example.com", password));
    services->auth().signOut();
    EXPECT_EQ(codeOf(services->auth().signIn("slow@example.com", "wrong one")), CloudError::wrongPassword);
    EXPECT_TRUE(await(services->auth().signIn("slow@example.com", password)).uid.size() == 28);
}

} // namespace
