/*
 * Lists the mails that failed for good, or queues them again, as a command-line task. take removes
 * the command from the arguments, and run carries it out over a connection of its own. For a
 * requeue, requeueFailed puts a mail that still has its message back as it is, and asks
 * withNewLink for a replacement when the message was dropped. A mail that cannot be queued is
 * reported with its reason, and the others go on.
 */
#include "server/mail/FailedMailCommand.h"

#include "cloud/local/AccountManager.h"
#include "server/mail/OneLinkMail.h"
#include "server/mail/PasswordResetMail.h"
#include "server/mail/PgEmailVerifications.h"
#include "server/mail/PgMailOutbox.h"
#include "server/mail/PgPasswordResets.h"
#include "server/mail/VerificationMail.h"
#include "server/store/PgAccountStore.h"
#include "server/store/PgConnection.h"
#include "server/store/PgEmailVerificationStore.h"

#include <limits>
#include <variant>

namespace server::FailedMailCommand {

namespace {

const QString list = QStringLiteral("--list-failed-mail");
const QString requeue = QStringLiteral("--requeue-failed-mail");

// One line per mail, tab-separated; an answer's own line breaks would break the table.
QString line(const PgMailOutbox::FailedMail& mail)
{
    QString answer = mail.answer;
    answer.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    // One arg call fills all four places in a single pass, so a "%2" inside an answer is printed
    // as it stands.
    return QStringLiteral("%1\t%2\t%3\t%4\n").arg(mail.id, mail.to, QString::number(mail.attempts), answer);
}

// An operator's requeue is deliberate: the hourly limits of the links do not hold it back.
constexpr int unlimited = std::numeric_limits<int>::max();

// The mail with a new link in place of the dropped one, or the reason there is none.
std::variant<cloud::ValueMap, QString> withNewLink(
    PgConnection& connection, const PgMailOutbox::FailedMail& mail, const QString& publicUrl, const QDateTime& now)
{
    const std::optional<OneLinkMail::Kind> kind = OneLinkMail::kindOf(mail.document);
    if (!kind)
        return QStringLiteral("its link was dropped and an older server did not note which it was: the user asks "
                              "again in the app");
    if (publicUrl.isEmpty())
        return QStringLiteral("a new link needs --public-url (QUIBLY_SERVER_PUBLIC_URL)");
    const QString code = OneLinkMail::languageOf(mail.document);
    const AppLanguage language = PgPasswordResets::languageOf(code);
    if (*kind == OneLinkMail::Kind::verification) {
        PgEmailVerificationStore verifications(connection);
        const std::optional<PgEmailVerificationStore::Issued> issued
            = verifications.issue(OneLinkMail::uidOf(mail.document), code, { 0, unlimited });
        if (!issued)
            return QStringLiteral("the account is gone or has confirmed its address since");
        // The new document gets the same kind, uid and language code that were read from the old
        // one, so it can be renewed in the same way if it fails too. It is made out to the address
        // the store returned with the token, not to the failed mail's.
        return OneLinkMail::withOrigin(makeVerificationMail(issued->email, language,
                                           PgEmailVerifications::link(publicUrl, issued->token, language)),
            *kind, OneLinkMail::uidOf(mail.document), code);
    }
    // A reset is the user's request of that moment: after the link's hour it is theirs to repeat.
    if (mail.queuedAt.msecsTo(now) > PgAccountStore::passwordResetLifetimeMs)
        return QStringLiteral("the password reset link expired an hour after it was asked for: the user asks for "
                              "a new one in the app");
    // Only a request still within the link's lifetime gets here: one queued at 10:00 is renewed at
    // 10:40 and turned down at 11:10.
    PgAccountStore accounts(connection);
    const std::optional<QString> token
        = accounts.createPasswordReset(cloud::local::AccountManager::emailKey(mail.to), unlimited);
    if (!token)
        return QStringLiteral("the account is gone");
    // The uid is left empty, since a reset finds its account by the mail's address.
    return OneLinkMail::withOrigin(
        makePasswordResetMail(mail.to, language, PgPasswordResets::link(publicUrl, *token, language)), *kind, QString(),
        code);
}

} // namespace

// Removes every occurrence of the command it finds, so the rest can be parsed as ordinary
// arguments. The list command is tried first: given both, it wins and the other stays in the
// arguments. An empty result means neither was there.
QString take(QStringList& arguments)
{
    for (const QString& command : { list, requeue }) {
        if (arguments.removeAll(command) > 0)
            return command;
    }
    return {};
}

QList<Requeued> requeueFailed(PgConnection& connection, const QString& publicUrl)
{
    PgMailOutbox outbox(connection);
    QList<Requeued> results;
    for (const PgMailOutbox::FailedMail& mail : outbox.failedMail()) {
        Requeued result { mail.id, mail.to, false, {} };
        // A document that still has its message can be sent unchanged. One without it lost its
        // link and needs a new one first.
        if (mail.document.contains(QStringLiteral("message"))) {
            result.queued = outbox.requeue(mail.id);
        } else {
            const std::variant<cloud::ValueMap, QString> renewed
                = withNewLink(connection, mail, publicUrl, QDateTime::currentDateTimeUtc());
            if (const QString* reason = std::get_if<QString>(&renewed))
                result.reason = *reason;
            else
                result.queued = outbox.requeue(mail.id, std::get<cloud::ValueMap>(renewed));
        }
        // withNewLink gives a reason whenever it makes no mail, so an empty one here means that
        // requeue itself declined.
        if (!result.queued && result.reason.isEmpty())
            result.reason = QStringLiteral("it is no longer failed");
        results.append(result);
    }
    return results;
}

int run(const QString& command, const std::string& databaseUrl, const QString& publicUrl, std::FILE* out)
{
    PgConnection connection(databaseUrl);
    if (command == requeue) {
        QString url = publicUrl;
        // Removes all trailing slashes before links are built on the URL. One made up of slashes
        // alone becomes empty, and withNewLink then reports it as missing.
        while (url.endsWith(QLatin1Char('/')))
            url.chop(1);
        int queued = 0;
        for (const Requeued& mail : requeueFailed(connection, url)) {
            if (mail.queued)
                ++queued;
            else
                std::fprintf(out, "%s\t%s\tnot queued again: %s\n", qPrintable(mail.id), qPrintable(mail.to),
                    qPrintable(mail.reason));
        }
        std::fprintf(out, "%d failed mail queued again\n", queued);
        // The status is 0 even when some mails were not queued; the printed lines and the count
        // tell them apart.
        return 0;
    }
    // Reached for any command other than the requeue, an empty one included, so the caller has to
    // check what take returned before calling run.
    PgMailOutbox outbox(connection);
    for (const PgMailOutbox::FailedMail& mail : outbox.failedMail())
        std::fputs(qPrintable(line(mail)), out);
    return 0;
}

} // namespace server::FailedMailCommand
