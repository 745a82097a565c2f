// A server whose TLS certificate this machine does not trust (self-signed, as in a trial set-up):
// the app says so in the user's language instead of asking to check the network, and does not
// try again.
#include "cloud/remote/RemoteHttpClient.h"
#include "cloud/wire/WirePaths.h"
#include "common/LocalizationService.h"
#include "services/AuthService.h"
#include "support/cloud/CloudTestSupport.h"

#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace cloud;
using CloudTestSupport::failureOf;

namespace {

// A TLS server on 127.0.0.1 with a fresh self-signed certificate; it counts the handshakes.
class SelfSignedServer final {
public:
    // Each early return leaves the server not listening, which the test checks through
    // isListening() before it goes on.
    SelfSignedServer()
    {
        QProcess openssl;
        openssl.setProcessChannelMode(QProcess::MergedChannels);
        openssl.start(QStringLiteral("openssl"),
            { QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                QStringLiteral("/CN=localhost"), QStringLiteral("-addext"),
                QStringLiteral("subjectAltName=IP:127.0.0.1"), QStringLiteral("-keyout"), path("key.pem"),
                QStringLiteral("-out"), path("cert.pem") });
        if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
            return;
        QFile certificate(path("cert.pem"));
        QFile key(path("key.pem"));
        if (!certificate.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly))
            return;
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(QSslCertificate(&certificate));
        // The algorithm must match the rsa:2048 key requested from openssl above.
        configuration.setPrivateKey(QSslKey(&key, QSsl::Rsa));
        m_server.setSslConfiguration(configuration);
        // Counting at the start of the handshake catches every connection attempt, even one the
        // client breaks off before it sends a request.
        QObject::connect(&m_server, &QSslServer::startedEncryptionHandshake, &m_server, [this] { ++handshakes; });
        m_server.listen(QHostAddress::LocalHost);
    }

    bool isListening() const { return m_server.isListening(); }
    QUrl url() const { return QUrl(QStringLiteral("https://127.0.0.1:%1").arg(m_server.serverPort())); }

    int handshakes = 0;

private:
    QString path(const char* name) const { return m_folder.filePath(QString::fromLatin1(name)); }

    // Holds the key and the certificate, and deletes them with the server object.
    QTemporaryDir m_folder;
    QSslServer m_server;
};

class RemoteCertificateTest : public ::testing::Test {
protected:
    // The language is shared by the whole process. Resetting it here also covers a test that a
    // failed ASSERT leaves halfway, before its own restoring line.
    void TearDown() override { LocalizationService::shared().setCurrentLanguage(AppLanguage::japanese); }
};

// Follows the failure from the transport to the user: first the error's code and reason, then the
// number of connections, then the message in each language.
TEST_F(RemoteCertificateTest, anUntrustedCertificateIsNamedAndNotRetried)
{
    SelfSignedServer server;
    ASSERT_TRUE(server.isListening()) << "openssl or the TLS server failed";
    remote::RemoteHttpClient client(server.url(), std::chrono::milliseconds(TestUtils::generousWaitMs), {},
        { std::chrono::milliseconds(1), std::chrono::milliseconds(1) });
    remote::RemoteRequest request;
    request.path = wire::WirePaths::signIn;
    request.body = R"({"email":"a@example.com","password":"secret1"})";
    request.errorDomain = CloudError::authDomain;
    // The request may be repeated and two pauses are configured, so a single handshake shows that
    // the kind of failure ruled out the retry.
    request.repeatable = true;

    const std::optional<CloudError> error = failureOf(client.send(request));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), CloudError::networkError);
    // The code alone is the general network error. This reason in the user info is what tells the
    // two apart when the message is chosen.
    EXPECT_EQ(error->userInfo().value(CloudError::failureReasonKey), CloudError::untrustedCertificateReason);
    EXPECT_EQ(server.handshakes, 1);

    const struct {
        AppLanguage language;
        const char* text;
    } texts[] = {
        { AppLanguage::japanese, "サーバーの証明書が信頼されていません。管理者に確認してください" },
        { AppLanguage::english, "The server's certificate is not trusted. Ask your administrator." },
        { AppLanguage::chinese, "服务器的证书不受信任。请联系管理员。" },
    };
    // Kept so that the language found here is back in place at the end of the test.
    const AppLanguage before = LocalizationService::shared().currentLanguage();
    for (const auto& t : texts) {
        LocalizationService::shared().setCurrentLanguage(t.language);
        EXPECT_EQ(authErrorMessage(*error).toStdString(), t.text);
    }
    // Any other failure to reach the server keeps its text.
    LocalizationService::shared().setCurrentLanguage(AppLanguage::japanese);
    // The same code without the reason must still give the advice to check the network connection.
    EXPECT_EQ(authErrorMessage(CloudError::auth(CloudError::networkError, QStringLiteral("x"))).toStdString(),
        "ネットワーク接続を確認してください");
    LocalizationService::shared().setCurrentLanguage(before);
}

} // namespace
