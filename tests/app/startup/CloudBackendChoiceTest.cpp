// Which backend the app's hosted services use, and the session of the server in the secret store.
#include "app/startup/CloudBackendChoice.h"
#include "app/AppSettings.h"
#include "app/SecretStoreSessionStore.h"
#include "cloud/CloudServices.h"
#include "cloud/remote/RemoteBackend.h"
#include "support/AppLogCapture.h"
#include "support/TestUtils.h"
#include "support/fakes/QuiblyServerFake.h"
#include "support/fakes/SecretStoreFake.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using TestUtils::await;
using TestUtils::waitUntil;

namespace {

TEST(CloudBackendChoiceTest, serverAddressesAreHttpsUnlessOnThisMachine)
{
    struct Case {
        const char* setting;
        const char* environment;
        const char* chosen; // nullptr: the embedded backend
    };
    const std::vector<Case> cases = {
        { "", "", nullptr },
        { "  ", "", nullptr },
        { "https://quibly.example.com", "", "https://quibly.example.com" },
        { "https://quibly.example.com/base/", "", "https://quibly.example.com/base/" },
        { "https://setting.example.com", "https://environment.example.com", "https://environment.example.com" },
        { "https://setting.example.com", " ", "https://setting.example.com" },
        { "http://127.0.0.1:8080", "", "http://127.0.0.1:8080" },
        { "http://127.3.4.5:8080", "", "http://127.3.4.5:8080" },
        { "http://localhost:8080", "", "http://localhost:8080" },
        { "http://[::1]:8080", "", "http://[::1]:8080" },
        { "http://quibly.example.com", "", nullptr },
        { "http://10.0.0.2:8080", "", nullptr },
        { "http://localhost.example.com", "", nullptr },
        { "ftp://quibly.example.com", "", nullptr },
        { "quibly.example.com", "", nullptr },
        { "https://user:pw@quibly.example.com", "", nullptr },
        { "https://setting.example.com", "http://environment.example.com", nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.setting) + " | " + c.environment);
        AppLogCapture log;
        const std::optional<QUrl> url = CloudBackendChoice::serverUrl(c.setting, c.environment);
        if (c.chosen) {
            ASSERT_TRUE(url);
            EXPECT_EQ(*url, QUrl(c.chosen));
        } else {
            EXPECT_FALSE(url);
        }
        // A refused address is said in the log, without the password it may carry.
        const bool named = !QString::fromLatin1(c.environment).trimmed().isEmpty()
            || !QString::fromLatin1(c.setting).trimmed().isEmpty();
        const QStringList lines = log.lines();
        // One line for a refused address and none for an accepted one. Blank input counts as no
        // address at all, so two spaces give the embedded backend without a word in the log.
        EXPECT_EQ(lines.size(), !c.chosen && named ? 1 : 0) << lines.join('\n').toStdString();
        EXPECT_FALSE(lines.join('\n').contains("pw@"));
    }
}

// Follows one session through sign-in, a second profile, a restart and sign-out, with a single
// keyring fake shared by the profiles.
TEST(CloudBackendChoiceTest, theServersSessionLivesInTheSecretStore)
{
    QuiblyServerFake server;
    ASSERT_TRUE(server.start());
    QTemporaryDir folder;
    AppSettings settings(folder.filePath("settings.ini"));
    settings.setValue(SettingKeys::serverURL, server.url().toString());
    auto secrets = std::make_shared<SecretStoreFake>();

    await(CloudBackendChoice::installShared(settings, secrets));
    cloud::CloudServices& first = cloud::CloudServices::shared();
    ASSERT_NE(first.remoteBackend(), nullptr);
    EXPECT_EQ(first.localBackend(), nullptr);
    const cloud::AuthUser user = await(first.auth().createUser("kept@example.com", "secret1"));
    // The entry's name is made from the server's address and the settings file, which is what
    // keeps two profiles with the same server apart.
    const QString entry = SecretStoreSessionStore::entryFor(server.url().toString(), settings.fileName());
    // The session is not necessarily stored when createUser() returns, so the test waits for the
    // entry.
    ASSERT_TRUE(waitUntil([&] { return secrets->entries.contains(entry); }));

    // Another profile of the same desktop account (its own settings file, the same keyring)
    // has a session of its own: it starts signed out.
    AppSettings otherProfile(folder.filePath("other/settings.ini"));
    otherProfile.setValue(SettingKeys::serverURL, server.url().toString());
    await(CloudBackendChoice::installShared(otherProfile, secrets));
    EXPECT_FALSE(cloud::CloudServices::shared().auth().currentUser());

    // The next start is signed in as soon as the choice is installed.
    await(CloudBackendChoice::installShared(settings, secrets));
    cloud::CloudServices& next = cloud::CloudServices::shared();
    // A new object proves that the user below was restored from the store and not simply kept in
    // memory.
    EXPECT_NE(&next, &first);
    EXPECT_EQ(next.auth().currentUser(), user);

    next.auth().signOut();
    // Signing out must also remove the stored session, or the next start would be signed in again.
    ASSERT_TRUE(waitUntil([&] { return !secrets->entries.contains(entry); }));
    // The services are shared by the process, so they are taken down before the local server and
    // store go.
    cloud::CloudServices::installShared(nullptr);
}

// A store that refuses access must not stop the start: the installation completes, nobody is
// signed in, and the log mentions the session.
TEST(CloudBackendChoiceTest, anUnreadableStoreStartsSignedOut)
{
    QuiblyServerFake server;
    ASSERT_TRUE(server.start());
    QTemporaryDir folder;
    AppSettings settings(folder.filePath("settings.ini"));
    settings.setValue(SettingKeys::serverURL, server.url().toString());
    auto secrets = std::make_shared<SecretStoreFake>();
    // Set before the installation, because that is when the stored session is read.
    secrets->setFailure(SecretStoreError::Kind::accessDenied);

    AppLogCapture log;
    await(CloudBackendChoice::installShared(settings, secrets));
    EXPECT_FALSE(cloud::CloudServices::shared().auth().currentUser());
    EXPECT_TRUE(log.lines().join('\n').contains("セッション"));
    cloud::CloudServices::installShared(nullptr);
}

} // namespace
