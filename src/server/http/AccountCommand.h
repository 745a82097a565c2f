#pragma once

#include <QStringList>

#include <cstdio>
#include <optional>
#include <string>

namespace cloud::local {
class AccountStore;
}

namespace server::AccountCommand {

// The operator's commands for one account, run instead of the server:
//   --disable-account ADDRESS  refuses the account's sign-ins and every session it has (their
//                              listeners close on every instance)
//   --enable-account ADDRESS   lets it sign in again
struct Command {
    bool disable = true;
    QString address;
};

// The command named in the arguments, taken out of them with its address; absent when none is.
// Throws std::invalid_argument when the address is missing.
std::optional<Command> take(QStringList& arguments);
// Runs it against the database; returns the process's exit code (1: no such account).
int run(const Command& command, const std::string& databaseUrl, std::FILE* out);
// The same against the accounts of a store (the developer store's file, --sqlite, whose running
// instance ends the sessions of a disabled account within a second and closes their listeners).
int run(const Command& command, cloud::local::AccountStore& accounts, std::FILE* out);

} // namespace server::AccountCommand
