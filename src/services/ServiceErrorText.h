#pragma once

#include <QString>

#include <exception>

// The text a screen shows for a failed operation, in the interface language. The services'
// own refusals (TeamError, InvitationError, ...) already read in it; a failure of the server or
// of the connection to it is shown as the app's own sentence for its code, never as the
// server's wording, which is English and meant for the log.
namespace ServiceErrorText {

QString shown(const std::exception& error);
// The same for a captured failure; a failure that is no std::exception reads as an unknown error.
QString shown(const std::exception_ptr& error);

} // namespace ServiceErrorText
