/*
 * Sends the mails by which a new account confirms its address, and answers questions about their
 * tokens. send() does the work for both sign-up and resend: it has the store issue a token,
 * charges the mail against the hourly limits, then queues a document with the link. The token
 * calls pass straight through to the store, which holds the state.
 */
#include "server/mail/PgEmailVerifications.h"

#include "cloud/wire/WirePaths.h"
#include "server/mail/MailLogging.h"
#include "server/mail/OneLinkMail.h"
#include "server/mail/PgPasswordResets.h"
#include "server/mail/VerificationMail.h"
#include "server/store/PgDocumentStore.h"

#include <QUrl>

namespace server {

// The store counts in plain milliseconds, so the interval is converted once here: one minute
// becomes 60000.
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
    // The token is percent-encoded so that a character such as "&" or "+" in it cannot end or
    // alter the parameter. The encoded form is plain ASCII, which makes the Latin-1 conversion
    // lossless.
    return publicUrl + cloud::wire::WirePaths::verifyPage + QStringLiteral("?token=")
        + QString::fromLatin1(QUrl::toPercentEncoding(token)) + QStringLiteral("&lang=") + languageCode(language);
}

void PgEmailVerifications::sendAfterSignUp(const QString& uid, AppLanguage language)
{
    send(uid, languageCode(language), true);
}

void PgEmailVerifications::resend(const QString& uid)
{
    // No language is known here; send() takes the one the store returns with the token.
    send(uid, QString(), false);
}

void PgEmailVerifications::send(const QString& uid, const QString& language, bool afterSignUp)
{
    // When the store issues nothing, the call ends quietly: no charge is made and no mail is
    // queued.
    const std::optional<PgEmailVerificationStore::Issued> issued = m_store.issue(uid, language, m_limit);
    if (!issued)
        return;
    // The first mail is never left out: without it the new account has no way to confirm its
    // address, and a stranger could otherwise use up the mailbox's budget before the owner signs up.
    const MailCharge charge { uid, QString(), issued->email, MailPurpose::confirmation };
    if (m_charge
        && !m_charge(
            charge, afterSignUp ? PgMailOutbox::Overflow::countOnly : PgMailOutbox::Overflow::dropPastRecipientLimit)) {
        // A link nobody is sent counts for no resend limit: the next refused accept sends one.
        m_store.withdraw(issued->token);
        qCInfo(lcServerMail) << "Verification mail left out: its mailbox had the most confirmation mails of the hour";
        return;
    }
    const AppLanguage mailLanguage = PgPasswordResets::languageOf(issued->language);
    // The language code stored beside the uid is that of the mail itself, so a mail made anew from
    // it reads alike.
    const cloud::ValueMap mail = OneLinkMail::withOrigin(
        makeVerificationMail(issued->email, mailLanguage, link(m_publicUrl, issued->token, mailLanguage)),
        OneLinkMail::Kind::verification, uid, languageCode(mailLanguage));
    OneLinkMail::queue(m_documents, mail);
}

std::optional<EmailVerifications::Pending> PgEmailVerifications::pending(const QString& token)
{
    const std::optional<PgEmailVerificationStore::Pending> found = m_store.pending(token);
    if (!found)
        return std::nullopt;
    return Pending { found->uid, found->email, found->passwordHash };
}

void PgEmailVerifications::recordWrongPassword(const QString& token)
{
    m_store.recordWrongPassword(token);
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
