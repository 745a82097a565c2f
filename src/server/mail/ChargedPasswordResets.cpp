#include "server/mail/ChargedPasswordResets.h"

#include "server/mail/MailLogging.h"
#include "server/mail/PgMailOutbox.h"

namespace server {

ChargedPasswordResets::ChargedPasswordResets(PasswordResets& inner, PgMailOutbox& outbox, MailRateLimit limits)
    : m_inner(inner)
    , m_outbox(outbox)
    , m_limits(limits)
{
}

std::function<void()> ChargedPasswordResets::request(const QString& email, AppLanguage language)
{
    const MailCharge charge { QString(), QString(), email };
    if (!m_outbox.charge({ charge }, m_limits, PgMailOutbox::Overflow::dropPastRecipientLimit).value(0)) {
        qCInfo(lcServerMail) << "Password reset mail left out: its address reached the hourly limit";
        return {};
    }
    return m_inner.request(email, language);
}

bool ChargedPasswordResets::usable(const QString& token)
{
    return m_inner.usable(token);
}

void ChargedPasswordResets::consume(const QString& token, const QByteArray& passwordHash)
{
    m_inner.consume(token, passwordHash);
}

} // namespace server
