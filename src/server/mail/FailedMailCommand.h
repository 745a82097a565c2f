#pragma once

#include <QStringList>

#include <cstdio>
#include <string>

namespace server::FailedMailCommand {

// The operator's commands for mail that failed for good, run instead of the server:
//   --list-failed-mail     prints each one: id, recipient, attempts, the relay's last answer
//   --requeue-failed-mail  gives each one a fresh round of attempts (the next worker sends it)
// Returns the command named in the arguments and takes it out of them; empty when none is.
QString take(QStringList& arguments);
// Runs it against the database; returns the process's exit code.
int run(const QString& command, const std::string& databaseUrl, std::FILE* out);

} // namespace server::FailedMailCommand
