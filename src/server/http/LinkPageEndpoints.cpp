#include "server/http/LinkPageEndpoints.h"

#include "server/http/EndpointSupport.h"
#include "server/http/ResetPage.h"
#include "server/http/VerifyPage.h"
#include "server/mail/PgPasswordResets.h"

namespace server {

using cloud::CloudError;
using EndpointSupport::formFields;

QCoro::Task<ApiResponse> LinkPageEndpoints::resetPage(LaneServices& lane, const Actor&, const ApiRequest& request) const
{
    using ResetPage::Problem;
    const bool post = request.method == QLatin1String("POST");
    const QUrlQuery fields = formFields(request, post);
    const auto field = [&](const char* name) { return fields.queryItemValue(QLatin1String(name), QUrl::FullyDecoded); };
    const AppLanguage language = PgPasswordResets::languageOf(field("lang"));
    PasswordResets* resets = lane.resets();
    if (!resets)
        co_return ResetPage::refused(language, Problem::notAvailable);
    const QString token = field("token");
    if (token.isEmpty())
        co_return ResetPage::refused(language, Problem::badLink);
    // The page names the account the link is for (and a password manager learns it from the
    // form); a dead link says so before anyone types a password. Looking up spends nothing:
    // mail scanners open links too. A posted "username" is never read: the token decides.
    const std::optional<QString> email = resets->addressFor(token);
    if (!email)
        co_return ResetPage::refused(language, Problem::badLink);
    if (!post)
        co_return ResetPage::form(language, token, *email);

    const QString password = field("password");
    if (password != field("confirm"))
        co_return ResetPage::form(language, token, *email, Problem::mismatch);
    if (password.size() < cloud::local::AccountManager::minPasswordLength)
        co_return ResetPage::form(language, token, *email, Problem::tooShort);
    // The hash is the expensive part: a made-up token never gets that far. consume() checks
    // the token again, as one step with the change.
    QByteArray hash;
    try {
        hash = co_await lane.passwordHasher().hash(password);
    } catch (const CloudError& error) {
        if (error.domain() != CloudError::authDomain || error.code() != CloudError::tooManyRequests)
            throw;
        co_return ResetPage::refused(language, Problem::busy);
    }
    try {
        resets->consume(token, hash);
    } catch (const CloudError& error) {
        if (error.domain() != CloudError::authDomain)
            throw;
        co_return ResetPage::refused(language, Problem::badLink);
    }
    // Every session of the account ended; which account is the store's to know. Resets are
    // rare: this instance forgets all it knew rather than wait for the feed's notice.
    if (SessionCache* sessions = lane.sessions())
        sessions->forgetAll();
    co_return ResetPage::changed(language);
}

QCoro::Task<ApiResponse> LinkPageEndpoints::verifyPage(
    LaneServices& lane, const Actor&, const ApiRequest& request) const
{
    using VerifyPage::Problem;
    const bool post = request.method == QLatin1String("POST");
    const QUrlQuery fields = formFields(request, post);
    const auto field = [&](const char* name) { return fields.queryItemValue(QLatin1String(name), QUrl::FullyDecoded); };
    const AppLanguage language = PgPasswordResets::languageOf(field("lang"));
    EmailVerifications* verifications = lane.verifications();
    if (!verifications)
        co_return VerifyPage::refused(language, Problem::notAvailable);
    const QString token = field("token");
    if (token.isEmpty())
        co_return VerifyPage::refused(language, Problem::badLink);
    // The page names the address and wants the account's password: whoever signed up knows it,
    // the owner of a mailbox someone else signed up with does not, and a link pressed in one's
    // mailbox never confirms a stranger's account (nor the sessions it holds).
    const std::optional<EmailVerifications::Pending> pending = verifications->pending(token);
    if (!pending)
        co_return VerifyPage::refused(language, Problem::badLink);
    if (!post)
        co_return VerifyPage::form(language, token, pending->email);
    // A made-up token never gets this far: the hash is the expensive part.
    bool matches = false;
    try {
        matches = co_await lane.passwordHasher().verify(pending->passwordHash, field("password"));
    } catch (const CloudError& error) {
        if (error.domain() != CloudError::authDomain || error.code() != CloudError::tooManyRequests)
            throw;
        co_return VerifyPage::refused(language, Problem::busy);
    }
    if (!matches) {
        verifications->recordWrongPassword(token);
        co_return VerifyPage::form(language, token, pending->email, Problem::wrongPassword);
    }
    try {
        verifications->consume(token);
    } catch (const CloudError& error) {
        if (error.domain() != CloudError::authDomain)
            throw;
        co_return VerifyPage::refused(language, Problem::badLink);
    }
    // The account's sessions now carry a confirmed address: like a reset, this instance forgets
    // what it knew at once, so the accept the user retries next is not refused from memory.
    if (SessionCache* sessions = lane.sessions())
        sessions->forgetAll();
    co_return VerifyPage::verified(language);
}

} // namespace server
