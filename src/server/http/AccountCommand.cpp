/*
 * Turns a command-line option into a change to one account: take() cuts the option and its address
 * out of the arguments, and run() looks the account up and switches it. The overload with a
 * database URL only opens the store and hands over to the other one, so both ways share the same
 * check and messages.
 */
#include "server/http/AccountCommand.h"

#include "cloud/local/AccountManager.h"
#include "server/store/PgAccountStore.h"
#include "server/store/PgConnection.h"

#include <stdexcept>

namespace server::AccountCommand {

namespace {

const QString disableOption = QStringLiteral("--disable-account");
const QString enableOption = QStringLiteral("--enable-account");

} // namespace

std::optional<Command> take(QStringList& arguments)
{
    // The disable option is looked for first, and a call takes one pair: with both options given,
    // the enable pair stays in the arguments.
    for (const QString& option : { disableOption, enableOption }) {
        const qsizetype at = arguments.indexOf(option);
        if (at < 0)
            continue;
        // Another option right after this one counts as a missing address.
        if (at + 1 >= arguments.size() || arguments.at(at + 1).startsWith(QLatin1String("--")))
            throw std::invalid_argument(option.toStdString() + " needs the account's e-mail address.");
        Command command { option == disableOption, arguments.at(at + 1) };
        arguments.remove(at, 2);
        return command;
    }
    return std::nullopt;
}

int run(const Command& command, const std::string& databaseUrl, std::FILE* out)
{
    PgConnection connection(databaseUrl);
    PgAccountStore accounts(connection);
    return run(command, accounts, out);
}

int run(const Command& command, cloud::local::AccountStore& accounts, std::FILE* out)
{
    const QString key = cloud::local::AccountManager::emailKey(command.address);
    if (!accounts.findAccountByEmail(key)) {
        std::fprintf(out, "No account has the address %s\n", qPrintable(command.address));
        return 1;
    }
    // Announced with the change (PostgreSQL), or found by the instance's next sweep (the
    // developer store): the account's sessions are refused from then on and their listeners
    // close.
    accounts.setAccountDisabled(key, command.disable);
    std::fprintf(out, "%s %s\n", qPrintable(command.address), command.disable ? "disabled" : "enabled");
    return 0;
}

} // namespace server::AccountCommand
