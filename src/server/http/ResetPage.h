#pragma once

#include "common/AppLanguage.h"
#include "server/http/ApiTypes.h"

#include <QString>

namespace server {

// The small HTML page of the reset link: the account it is for, a form for the new password
// (twice), and what became of it. Every text that comes from the request or the account is
// escaped; the token travels in a hidden field of the form, not in the URL the form is sent to.
namespace ResetPage {

enum class Problem { none, mismatch, tooShort, badLink, notAvailable, busy };

ApiResponse form(AppLanguage language, const QString& token, const QString& email, Problem problem = Problem::none);
ApiResponse changed(AppLanguage language);
// The link cannot be used (unknown, used, expired), the server sends no mail, or it is too busy
// to set a password now.
ApiResponse refused(AppLanguage language, Problem problem);

} // namespace ResetPage

} // namespace server
