// The deployment the README describes, tried end to end: nginx with a certificate in front of two
// quibly-server instances on one PostgreSQL. The app's client signs in, writes and hears a change
// over https through the proxy, and its listener carries on when the instance it was using stops.
#include "support/server/TlsProxy.h"
#include "cloud/remote/RemoteBackend.h"
#include "support/QuiblyServerProcess.h"
#include "support/cloud/CloudTestSupport.h"

#include <QSslCertificate>
#include <QSslConfiguration>

#include <gtest/gtest.h>

using namespace cloud;
using CloudTestSupport::remoteClient;
using TestUtils::await;
using TestUtils::waitUntil;

namespace {

const QString password = QStringLiteral("secret1");

// Only this test process trusts the throw-away certificate; nothing of the machine changes.
void trust(const QString& certificatePath)
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificates(QSslCertificate::fromPath(certificatePath));
    QSslConfiguration::setDefaultConfiguration(configuration);
}

QuiblyServerProcess* instanceOn(std::unique_ptr<QuiblyServerProcess>& slot, const QString& databaseUrl)
{
    slot = std::make_unique<QuiblyServerProcess>(QStringList { QStringLiteral("--database-url"), databaseUrl },
        QStringList { QStringLiteral("--behind-proxy") });
    return slot.get();
}

TEST(TlsProxyTest, theAppWorksThroughTlsAndTwoInstancesAndOutlivesOneOfThem)
{
    const QString databaseUrl = qEnvironmentVariable("QUIBLY_TEST_DATABASE_URL");
    ASSERT_FALSE(databaseUrl.isEmpty()) << "run through ctest or tests/support/postgres/with-postgres.sh";
    std::unique_ptr<QuiblyServerProcess> first;
    std::unique_ptr<QuiblyServerProcess> second;
    for (QuiblyServerProcess* instance : { instanceOn(first, databaseUrl), instanceOn(second, databaseUrl) })
        ASSERT_TRUE(instance->start()) << instance->output().toStdString();
    TlsProxy proxy({ quint16(first->url().port()), quint16(second->url().port()) });
    ASSERT_TRUE(proxy.start()) << proxy.error().toStdString();
    trust(proxy.certificatePath());

    auto listening = remoteClient(proxy.url());
    auto writing = remoteClient(proxy.url());
    const QString email = QStringLiteral("proxy@example.com");
    const AuthUser user = await(listening->auth().createUser(email, password));
    await(writing->auth().signIn(email, password));
    await(writing->db().setDocument(
        "users", user.uid, { { "uid", user.uid }, { "email", email }, { "name", "through the proxy" } }));

    CloudTestSupport::Recorder<DocumentSnapshot> recorder;
    ListenerRegistration registration = listening->db().addDocumentListener("users", user.uid, recorder.callback());
    ASSERT_TRUE(waitUntil([&] { return recorder.snapshots.size() == 1; }));
    EXPECT_EQ(recorder.snapshots[0].data.value("name"), Value("through the proxy"));
    remote::RemoteListenerChannel& channel = listening->remoteBackend()->listeners();
    ASSERT_TRUE(channel.isConnected());

    // Which instance holds the listener is nginx's choice: stopping either one must do.
    for (std::unique_ptr<QuiblyServerProcess>* stopped : { &first, &second }) {
        SCOPED_TRACE(stopped == &first ? "first instance stopped" : "second instance stopped");
        (*stopped)->kill();
        const QString name = QStringLiteral("while %1 is down").arg(stopped == &first ? 1 : 2);
        try {
            await(writing->db().updateDocument("users", user.uid, { { "name", name } }));
        } catch (const CloudError& error) {
            FAIL() << error.localizedDescription().toStdString() << "\n" << proxy.output().toStdString();
        }
        ASSERT_TRUE(waitUntil([&] {
            return !recorder.snapshots.isEmpty() && recorder.snapshots.last().data.value("name") == Value(name);
        }));
        ASSERT_TRUE((*stopped)->start()) << (*stopped)->output().toStdString();
    }
    EXPECT_TRUE(recorder.errors.isEmpty());
    EXPECT_TRUE(listening->auth().currentUser());
    registration.remove();
}

} // namespace
