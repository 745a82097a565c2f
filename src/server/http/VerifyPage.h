#pragma once

#include "common/AppLanguage.h"
#include "server/http/ApiTypes.h"

#include <QString>

namespace server {

// The small HTML page of the verification link: a button that confirms the address, and what
// became of it. Opening the link changes nothing (mail scanners open links too); the button
// posts the token in a hidden field of the form, not in the URL the form is sent to. Every text
// that comes from the request is escaped.
namespace VerifyPage {

enum class Problem { badLink, notAvailable };

ApiResponse form(AppLanguage language, const QString& token);
ApiResponse verified(AppLanguage language);
// The link cannot be used (unknown, used, expired) or the server sends no mail.
ApiResponse refused(AppLanguage language, Problem problem);

} // namespace VerifyPage

} // namespace server
