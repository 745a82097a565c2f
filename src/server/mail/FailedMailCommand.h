#pragma once

#include <QDateTime>
#include <QList>
#include <QStringList>

#include <cstdio>
#include <string>

namespace server {
class PgConnection;
}

namespace server::FailedMailCommand {

// The operator's commands for mail that failed for good, run instead of the server:
//   --list-failed-mail     prints each one: id, recipient, attempts, the relay's last answer
//   --requeue-failed-mail  gives each one a fresh round of attempts (the next worker sends it)
// Returns the command named in the arguments and takes it out of them; empty when none is.
QString take(QStringList& arguments);

// What became of one failed mail.
struct Requeued {
    QString id;
    QString to;
    bool queued = false;
    QString reason; // why not, for the operator
};

// Queues every failed mail again. A confirmation or reset mail lost its link when it failed (the
// link's token is never kept): it gets a new one, made as the server makes it, under `publicUrl`
// (without a trailing "/"); a reset whose request is older than a reset link's hour is refused
// (the user asks again), as is a link mail whose account is gone or needs it no more.
QList<Requeued> requeueFailed(PgConnection& connection, const QString& publicUrl);

// Runs it against the database; returns the process's exit code.
int run(const QString& command, const std::string& databaseUrl, const QString& publicUrl, std::FILE* out);

} // namespace server::FailedMailCommand
