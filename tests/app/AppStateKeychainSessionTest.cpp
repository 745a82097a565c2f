// The Gemini key stored by hand with secret-tool reaches AppState through the real Secret
// Service (the private, unlocked keyring of the test session).

#include "app/AppSettings.h"
#include "app/AppState.h"
#include "app/network/NetworkService.h"
#include "platform/desktop/SecretStoreKeychain.h"

#include "support/AppStateTestSupport.h"
#include "support/TestUtils.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

namespace {

// Runs secret-tool with `input` on its standard input and returns its exit code, or -1 if it did
// not start, crashed or ran longer than 10 seconds.
int secretTool(const QStringList& arguments, const QByteArray& input = {})
{
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"), arguments);
    tool.write(input);
    // Marks the end of the input; `store` reads the secret from there until it ends.
    tool.closeWriteChannel();
    if (!tool.waitForFinished(10000) || tool.exitStatus() != QProcess::NormalExit)
        return -1;
    return tool.exitCode();
}

} // namespace

TEST(AppStateKeychainTest, AKeyStoredWithSecretToolIsLoaded)
{
    // A service name of the test's own, so that no real Quibly entry is ever touched.
    const QString service = QStringLiteral("QuiblyTest-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The same attributes serve for storing and clearing, so the last line removes just this
    // entry. They must be the ones the keychain class looks up, or the load finds nothing.
    const QStringList attributes { QStringLiteral("xdg:schema"), QStringLiteral("org.qt.keychain"),
        QStringLiteral("user"), SecretStore::geminiApiKeyEntry, QStringLiteral("server"), service,
        QStringLiteral("type"), QStringLiteral("plaintext") };
    ASSERT_EQ(secretTool(QStringList { QStringLiteral("store"), QStringLiteral("--label=Quibly") } + attributes,
                  QByteArrayLiteral("AIza-stored-by-hand")),
        0);

    QTemporaryDir dir;
    AppSettings settings(dir.filePath(QStringLiteral("Quibly.ini")));
    SecretStoreKeychain keychain(service);
    AccountsGatewayFake accounts;
    NetworkService network(NetworkService::Monitoring::manual);
    AppDependencies deps;
    deps.settings = &settings;
    // No environment key is given next to it, so the key can only come from the store.
    deps.secretStore = &keychain;
    deps.accounts = &accounts;
    deps.network = &network;
    AppState state(std::move(deps));
    // Attaching the spy after construction is early enough, since the read is answered in a later
    // turn of the event loop.
    QSignalSpy finished(&state, &AppState::apiKeyLoadFinished);
    ASSERT_TRUE(TestUtils::waitUntil([&] { return finished.count() == 1; }, 15000));
    EXPECT_EQ(state.apiKey(), QStringLiteral("AIza-stored-by-hand"));
    EXPECT_TRUE(state.isApiKeyKnown());

    secretTool(QStringList { QStringLiteral("clear") } + attributes);
}
