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
    const std::optional<PgAccountStore::IssuedReset> issued
        = m_accounts.issuePasswordReset(cloud::local::AccountManager::emailKey(email), m_perHour);
    if (!issued)
        return {};
    // To the address the account keeps: the request's spelling may be another that only folds to it.
    const QString to = issued->email;
    const cloud::ValueMap mail
        = OneLinkMail::withOrigin(makePasswordResetMail(to, language, link(m_publicUrl, issued->token, language)),
            OneLinkMail::Kind::passwordReset, QString(), languageCode(language));
    return [this, alive = std::weak_ptr<int>(m_lifetime), mail, to] {
        if (alive.expired())
            return;
        try {
            // Counted here, after the answer left: only a mail that goes counts, so requests for
            // an address without an account count nothing, and their timing tells nothing.
            if (m_charge && !m_charge(to)) {
                qCInfo(lcServerMail)
                    << "Password reset mail left out: its mailbox had the most reset mails of the hour";
                return;
            }
            OneLinkMail::queue(m_documents, mail);
        } catch (const std::exception& error) {
            // Nobody waits for this step: the log is the only place the failure can go.
            qCWarning(lcServerMail).noquote() << "A password reset mail could not be queued:" << error.what();
        }
    };
}

std::optional<QString> PgPasswordResets::addressFor(const QString& token)
{
    return m_accounts.passwordResetAddress(token);
}

void PgPasswordResets::consume(const QString& token, const QByteArray& passwordHash)
{
    m_accounts.consumePasswordReset(token, passwordHash);
}

} // namespace server
