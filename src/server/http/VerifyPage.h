#pragma once

#include "common/AppLanguage.h"
#include "server/http/ApiTypes.h"

#include <QString>

namespace server {

// The small HTML page of the verification link: the address it confirms, the account's password
// and a button, and what became of it. Opening the link changes nothing (mail scanners open
// links too); the button posts the token in a hidden field of the form, not in the URL the form
// is sent to. Whoever did not sign up with the address is pointed to the app's "forgot
// password", which proves the mailbox and ends the sessions of whoever did. Every text that
// comes from the request or the account is escaped.
namespace VerifyPage {

enum class Problem { none, wrongPassword, badLink, notAvailable, busy };

ApiResponse form(AppLanguage language, const QString& token, const QString& email, Problem problem = Problem::none);
ApiResponse verified(AppLanguage language);
// The link cannot be used (unknown, used, expired) or the server sends no mail.
ApiResponse refused(AppLanguage language, Problem problem);

} // namespace VerifyPage

} // namespace server
