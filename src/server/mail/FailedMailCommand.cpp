#include "server/mail/FailedMailCommand.h"

#include "server/mail/PgMailOutbox.h"
#include "server/store/PgConnection.h"

namespace server::FailedMailCommand {

namespace {

const QString list = QStringLiteral("--list-failed-mail");
const QString requeue = QStringLiteral("--requeue-failed-mail");

// One line per mail, tab-separated; an answer's own line breaks would break the table.
QString line(const PgMailOutbox::FailedMail& mail)
{
    QString answer = mail.answer;
    answer.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    return QStringLiteral("%1\t%2\t%3\t%4\n").arg(mail.id, mail.to, QString::number(mail.attempts), answer);
}

} // namespace

QString take(QStringList& arguments)
{
    for (const QString& command : { list, requeue }) {
        if (arguments.removeAll(command) > 0)
            return command;
    }
    return {};
}

int run(const QString& command, const std::string& databaseUrl, std::FILE* out)
{
    PgConnection connection(databaseUrl);
    PgMailOutbox outbox(connection);
    if (command == requeue) {
        std::fprintf(out, "%d failed mail queued again\n", outbox.requeueFailed());
        return 0;
    }
    for (const PgMailOutbox::FailedMail& mail : outbox.failedMail())
        std::fputs(qPrintable(line(mail)), out);
    return 0;
}

} // namespace server::FailedMailCommand
