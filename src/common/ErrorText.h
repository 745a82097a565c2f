#pragma once

#include "common/QuiblyError.h"

#include <QString>

#include <exception>

// The texts of a caught failure as the services' log lines and messages use them.
// Neither ever includes an error's user info, where a client could have put request data.
namespace ErrorText {

// What people read: the localized description of a QuiblyError, else what() as UTF-8. Never
// contains a request URL or a secret as long as the error types keep to that rule.
QString localizedDescription(const std::exception& error);
// The same for a captured failure: empty for none, "unknown error" for one that is not a
// std::exception.
QString localizedDescription(const std::exception_ptr& error);

// The developer's form for log lines: domain, code and description.
QString defaultDescription(const std::exception& error);

// The failure as a QuiblyError: itself when it is one, else domain "Quibly", code 0 and what().
QuiblyError toQuiblyError(const std::exception& error);

} // namespace ErrorText
