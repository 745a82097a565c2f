#include "server/mail/PgEmailVerifications.h"

#include "cloud/wire/WirePaths.h"
#include "server/mail/MailLogging.h"
#include "server/mail/OneLinkMail.h"
#include "server/mail/PgPasswordResets.h"
#include "server/mail/VerificationMail.h"
#include "server/store/PgDocumentStore.h"

#include <QUrl>

namespace server {

PgEmailVerifications::PgEmailVerifications(
    PgEmailVerificationStore& store, PgDocumentStore& documents, QString publicUrl, VerificationMailLimit limit)
    : m_store(store)
    , m_documents(documents)
    , m_publicUrl(std::move(publicUrl))
    , m_limit { std::chrono::milliseconds(limit.minInterval).count(), limit.perHour }
{
}

QString PgEmailVerifications::link(const QString& publicUrl, const QString& token, AppLanguage language)
{
    return publicUrl + cloud::wire::WirePaths::verifyPage + QStringLiteral("?token=")
        + QString::fromLatin1(QUrl::toPercentEncoding(token)) + QStringLiteral("&lang=") + languageCode(language);
}

void PgEmailVerifications::sendAfterSignUp(const QString& uid, AppLanguage language)
{
    send(uid, languageCode(language));
}

void PgEmailVerifications::resend(const QString& uid)
{
    send(uid, QString());
}

void PgEmailVerifications::send(const QString& uid, const QString& language)
{
    const std::optional<PgEmailVerificationStore::Issued> issued = m_store.issue(uid, language, m_limit);
    if (!issued)
        return;
    if (m_charge && !m_charge(uid, issued->email)) {
        qCInfo(lcServerMail) << "Verification mail left out: the hourly mail limit is reached";
        return;
    }
    const AppLanguage mailLanguage = PgPasswordResets::languageOf(issued->language);
    const cloud::ValueMap mail = OneLinkMail::withOrigin(
        makeVerificationMail(issued->email, mailLanguage, link(m_publicUrl, issued->token, mailLanguage)),
        OneLinkMail::Kind::verification, uid, languageCode(mailLanguage));
    OneLinkMail::queue(m_documents, mail);
}

void PgEmailVerifications::consume(const QString& token)
{
    m_store.consume(token);
}

bool PgEmailVerifications::isVerified(const QString& uid)
{
    return m_store.isVerified(uid);
}

} // namespace server
