#include "server/mail/PgPasswordResets.h"

#include "cloud/local/AccountManager.h"
#include "cloud/wire/WirePaths.h"
#include "server/mail/MailLogging.h"
#include "server/mail/OneLinkMail.h"
#include "server/mail/PasswordResetMail.h"
#include "server/store/PgAccountStore.h"
#include "server/store/PgDocumentStore.h"

#include <QUrl>

namespace server {

PgPasswordResets::PgPasswordResets(PgAccountStore& accounts, PgDocumentStore& documents, QString publicUrl, int perHour)
    : m_accounts(accounts)
    , m_documents(documents)
    , m_publicUrl(std::move(publicUrl))
    , m_perHour(perHour)
{
}

AppLanguage PgPasswordResets::languageOf(const QString& code)
{
    // Japanese unless told otherwise, as the app's own mail.
    return languageFromCode(code).value_or(AppLanguage::japanese);
}

QString PgPasswordResets::link(const QString& publicUrl, const QString& token, AppLanguage language)
{
    return publicUrl + cloud::wire::WirePaths::resetPage + QStringLiteral("?token=")
        + QString::fromLatin1(QUrl::toPercentEncoding(token)) + QStringLiteral("&lang=") + languageCode(language);
}

std::function<void()> PgPasswordResets::request(const QString& email, AppLanguage language)
{
    const std::optional<QString> token
        = m_accounts.createPasswordReset(cloud::local::AccountManager::emailKey(email), m_perHour);
    if (!token)
        return {};
    const cloud::ValueMap mail
        = OneLinkMail::withOrigin(makePasswordResetMail(email, language, link(m_publicUrl, *token, language)),
            OneLinkMail::Kind::passwordReset, QString(), languageCode(language));
    return [this, alive = std::weak_ptr<int>(m_lifetime), mail] {
        if (alive.expired())
            return;
        try {
            OneLinkMail::queue(m_documents, mail);
        } catch (const std::exception& error) {
            // Nobody waits for this step: the log is the only place the failure can go.
            qCWarning(lcServerMail).noquote() << "A password reset mail could not be queued:" << error.what();
        }
    };
}

bool PgPasswordResets::usable(const QString& token)
{
    return m_accounts.passwordResetUsable(token);
}

void PgPasswordResets::consume(const QString& token, const QByteArray& passwordHash)
{
    m_accounts.consumePasswordReset(token, passwordHash);
}

} // namespace server
