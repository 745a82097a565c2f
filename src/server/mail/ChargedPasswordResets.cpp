/*
 * Installs a charge callback in the inner resets and passes every call on to them unchanged.
 */
#include "server/mail/ChargedPasswordResets.h"

#include "server/mail/PgMailOutbox.h"
#include "server/mail/PgPasswordResets.h"

namespace server {

ChargedPasswordResets::ChargedPasswordResets(PgPasswordResets& inner, PgMailOutbox& outbox, MailRateLimit limits)
    : m_inner(inner)
{
    // The callback keeps a reference to the outbox, which must therefore outlive its use by
    // `inner`; the limits are copied. One charge goes in, so value(0) is the answer for this mail.
    m_inner.setCharge([&outbox, limits](const QString& email) {
        const MailCharge charge { QString(), QString(), email, MailPurpose::reset };
        return outbox.charge({ charge }, limits, PgMailOutbox::Overflow::dropPastRecipientLimit).value(0);
    });
}

std::function<void()> ChargedPasswordResets::request(const QString& email, AppLanguage language)
{
    return m_inner.request(email, language);
}

std::optional<QString> ChargedPasswordResets::addressFor(const QString& token)
{
    return m_inner.addressFor(token);
}

void ChargedPasswordResets::consume(const QString& token, const QByteArray& passwordHash)
{
    m_inner.consume(token, passwordHash);
}

} // namespace server
